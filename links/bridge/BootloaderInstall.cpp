#include "links/bridge/BootloaderInstall.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "base/DrelvanError.h"
#include "links/bridge/FirmwareImage.h"

namespace drelvan {

namespace {

// STK500v1: each command ends with CRC_EOP; the answer is INSYNC, its data, OK.
constexpr std::uint8_t GetSync = 0x30, EnterProgmode = 0x50, LeaveProgmode = 0x51, LoadAddress = 0x55,
                       ProgPage = 0x64, ReadPage = 0x74, CrcEop = 0x20, InSync = 0x14, Ok = 0x10;
constexpr std::size_t PageBytes = 128;  // the ATmega328P's flash page
// Past the bootloader's start after the reset (Optiboot's LED flashes, the old one's wait).
constexpr int SyncTries = 25;
constexpr int SyncWaitMs = 80;
constexpr int AnswerWaitMs = 500;

class Session {
 public:
  Session(SerialBytes& port, const std::string& name) : port_(port), name_(name) {}

  // Sends a command and reads its answer: INSYNC, dataBytes of data, OK. False when the answer
  // was not that within the time.
  bool Ask(const std::vector<std::uint8_t>& command, std::size_t dataBytes, std::vector<std::uint8_t>* data,
           int waitMs = AnswerWaitMs) {
    if (!port_.Write(command.data(), command.size())) {
      throw DrelvanError(name_ + ": connection lost (" + port_.Reason() + ")");
    }
    std::vector<std::uint8_t> answer;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (answer.size() < dataBytes + 2) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      std::uint8_t bytes[256];
      const long got = port_.Read(bytes, std::min(sizeof bytes, dataBytes + 2 - answer.size()),
                                  static_cast<int>(left.count()));
      if (got < 0) throw DrelvanError(name_ + ": connection lost (" + port_.Reason() + ")");
      answer.insert(answer.end(), bytes, bytes + got);
    }
    if (answer.front() != InSync || answer.back() != Ok) return false;
    if (data) data->assign(answer.begin() + 1, answer.end() - 1);
    return true;
  }

  void Must(const std::vector<std::uint8_t>& command, const char* what, std::size_t dataBytes = 0,
            std::vector<std::uint8_t>* data = nullptr) {
    if (!Ask(command, dataBytes, data)) throw DrelvanError(name_ + ": the bootloader did not answer " + what);
  }

  void Drain() {
    std::uint8_t bytes[256];
    while (port_.Read(bytes, sizeof bytes, 10) > 0) {
    }
  }

 private:
  SerialBytes& port_;
  std::string name_;
};

std::vector<std::uint8_t> Address(std::size_t byteAddress) {
  const std::size_t word = byteAddress / 2;
  return {LoadAddress, static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8), CrcEop};
}

std::string Hex4(std::size_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%04zX", value);
  return text;
}

}  // namespace

BootloaderInstall InstallThroughBootloader(SerialBytes& port, const std::string& device, const std::string& name,
                                           const std::vector<std::uint8_t>& image,
                                           const std::function<void(const std::string&)>& say) {
  // An upload of nothing would be reported as done while the board keeps what it had.
  if (image.empty()) throw DrelvanError(name + ": the firmware has no bytes to install");
  for (const long baud : {115200L, 57600L}) {
    // The open lowers and raises DTR: the board resets into its bootloader.
    if (!port.Open(device, baud)) throw DrelvanError(name + " not ready: " + port.Reason());
    Session session(port, name);
    bool synced = false;
    for (int i = 0; i < SyncTries && !synced; ++i) {
      synced = session.Ask({GetSync, CrcEop}, 0, nullptr, SyncWaitMs);
      if (!synced) session.Drain();
    }
    if (!synced) {
      port.Close();
      continue;
    }
    // A bootloader answers each sync sent while it started: what is left of them goes first.
    session.Drain();
    session.Must({GetSync, CrcEop}, "a sync");
    say("bootloader found at " + std::to_string(baud) + " baud");
    // Each bootloader's own section is closed to its writes: a longer image would be cut short.
    const bool optiboot = baud == 115200;
    const std::size_t room = BoardFlashBytes - (optiboot ? OptibootBytes : AtmegaBootBytes);
    if (image.size() > room) {
      port.Close();
      throw DrelvanError(name + ": the firmware's " + std::to_string(image.size()) + " bytes do not fit below " +
                         (optiboot ? "Optiboot" : "the older bootloader at 57600 baud") + ", which leaves 0000-" +
                         Hex4(room - 1) + " (" + std::to_string(room) + " bytes)");
    }
    session.Must({EnterProgmode, CrcEop}, "the programming mode");
    BootloaderInstall done{baud, image.size(), 0};
    for (std::size_t at = 0; at < image.size(); at += PageBytes) {
      std::vector<std::uint8_t> page{ProgPage, 0, static_cast<std::uint8_t>(PageBytes), 'F'};
      for (std::size_t i = 0; i < PageBytes; ++i) page.push_back(at + i < image.size() ? image[at + i] : 0xFF);
      page.push_back(CrcEop);
      session.Must(Address(at), "a page's address");
      session.Must(page, "a page written");
      ++done.pages;
    }
    say("wrote " + std::to_string(image.size()) + " bytes in " + std::to_string(done.pages) + " pages");
    for (std::size_t at = 0; at < image.size(); at += PageBytes) {
      std::vector<std::uint8_t> read;
      session.Must(Address(at), "a page's address");
      session.Must({ReadPage, 0, static_cast<std::uint8_t>(PageBytes), 'F', CrcEop}, "a page read", PageBytes, &read);
      for (std::size_t i = 0; i < PageBytes && at + i < image.size(); ++i) {
        if (read[i] != image[at + i]) {
          port.Close();
          throw DrelvanError(name + ": the firmware reads back wrong at " + Hex4(at + i) + " after its upload");
        }
      }
    }
    say("verified " + std::to_string(image.size()) + " bytes");
    session.Must({LeaveProgmode, CrcEop}, "the end of programming");
    port.Close();
    return done;
  }
  throw DrelvanError("no bootloader answered on " + name +
                     " at 115200 or 57600 baud; is it an Uno or a Nano, and nothing else holds the port?");
}

}  // namespace drelvan
