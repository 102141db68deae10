#include "cli/BridgeInstall.h"

#include <cstdio>
#include <filesystem>

#include "backends/bridge/BridgeBackend.h"
#include "base/DrelvanError.h"
#if defined(_WIN32)
#include <windows.h>

#include "base/Utf16.h"
#endif
#include "base/InterruptRequest.h"
#include "links/bridge/BootloaderInstall.h"
#include "links/bridge/BridgeLink.h"
#include "links/bridge/FirmwareImage.h"
#include "port/serial/SerialBytes.h"

namespace drelvan::cli {

namespace {

// Where the package put the firmware: beside the program in the Windows zip, the shared data
// folder on Linux.
std::string InstalledFirmware() {
#if defined(_WIN32)
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return WideToUtf8(std::filesystem::path(path).parent_path().wstring()) + "\\drelvan-bridge.hex";
#else
  return DRELVAN_INSTALLED_FIRMWARE;
#endif
}

// Where the package put the firmware, and where this build made it.
std::string FirmwareFile() {
  const std::string installed = InstalledFirmware();
  for (const std::string& path : {installed, std::string(DRELVAN_BUILT_FIRMWARE)}) {
    std::error_code error;
#if defined(_WIN32)
    if (std::filesystem::exists(std::filesystem::path(Utf8ToWide(path)), error)) return path;
#else
    if (std::filesystem::exists(path, error)) return path;
#endif
  }
  throw DrelvanError("the bridge firmware is not here: neither " + installed + " nor " + DRELVAN_BUILT_FIRMWARE);
}

// The installed firmware's hello, as a job's open waits for it: the port opened again (the
// board resets through its bootloader into the new firmware) at the firmware's rate, and every
// field checked. It proves the install and leaves the board waiting for the next job.
BridgeLink::Hello NewFirmwareHello(const std::string& port, std::optional<long> baud) {
  InterruptRequest interrupt;
  BridgeSettings settings;
  if (baud) settings.baud = *baud;
  BridgeLink link(MakeSystemSerialBytes(), port, SerialBytesDevice(port), interrupt, settings);
  try {
    if (!link.Open()) {
      throw DrelvanError(link.NotReadyReasonIsWhole() ? link.NotReadyReason() : port + " not ready: " + link.NotReadyReason());
    }
  } catch (const DrelvanError& error) {
    throw DrelvanError(std::string("the firmware was written and read back the same, but it did not start as the bridge: ") +
                       error.what());
  }
  return link.BoardHello();
}

}  // namespace

int InstallBridgeFirmware(const CliOptions& options) {
  const std::string& port = options.boardPort;
  const std::string file = options.firmware.empty() ? FirmwareFile() : options.firmware;
  // Read for the board's ATmega328P, not for the target chip: its flash is 32 KB.
  const std::vector<std::uint8_t> image = ReadFirmwareHexFile(file);
  const std::unique_ptr<SerialBytes> bytes = MakeSystemSerialBytes();
  const BootloaderInstall done = InstallThroughBootloader(
      *bytes, SerialBytesDevice(port), port, image, [&](const std::string& step) {
        if (!options.quiet) std::printf("%s: %s\n", port.c_str(), step.c_str());
      });
  const BridgeLink::Hello hello = NewFirmwareHello(port, BridgeBaud(options.backendOptions));
  std::printf("installed %s on %s through its bootloader at %ld baud: %zu bytes, verified; firmware %d.%d answered\n",
              file.c_str(), port.c_str(), done.baud, done.bytes, hello.major, hello.minor);
  return 0;
}

}  // namespace drelvan::cli
