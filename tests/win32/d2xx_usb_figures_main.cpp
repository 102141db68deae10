// The FT232R back end through FTDI's D2XX interface (FtdiSampleStream over OpenD2xxTransport) on the
// stand-in ftd2xx.dll's virtual clock, where USB's frames, packets and the adapter's FIFOs are
// modelled and what the program computes costs no time: exact figures, whatever the machine's
// load. For each file it flashes with --poll and verifies, as `--crystal 12` makes the link, and
// prints per job the rate measured against the adapter's real clock, the samples' time against
// the job's modelled wall time, and the stalls of the adapter's clock inside the job's stream.
// It fails (exit 1) where a job fails, where the rate counted is below the real clock, or where
// the clock stood inside a job's stream. D2xxUnderWine.cmake runs it in the tests' prefix, with
// the stand-in set to its virtual clock:
//   drelvan_d2xx_usb_figures.exe FILE.hex|8k ...   (8k: the benchmark's 8 KB hex file)
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/DrelvanError.h"
#include "jobs/AddressedBytes.h"
#include "jobs/ByteWriter.h"
#include "jobs/FlashJobs.h"
#include "jobs/JobHooks.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadJobs.h"
#include "links/bitbang/BitBang.h"
#include "links/ftdi/FtdiLink.h"
#include "links/ftdi/FtdiPins.h"
#include "log/ProgressLog.h"
#include "log/TextLines.h"
#include "port/ftdi/D2xxLibrary.h"
#include "port/ftdi/D2xxTransport.h"
#include "port/ftdi/FtdiCalibration.h"
#include "port/ftdi/FtdiSampleStream.h"
#include "tests/support/HexRecords.h"
#include "tests/support/TempFiles.h"

using namespace drelvan;

namespace {

using NowFn = std::int64_t (*)();
using StallsFn = void (*)(long*, std::int64_t*, std::int64_t*);

NowFn standInNow = nullptr;
StallsFn standInStalls = nullptr;

struct Stalls {
  long count = 0;
  std::int64_t ns = 0;
  std::int64_t samples = 0;
};
Stalls StallsNow() {
  Stalls s;
  standInStalls(&s.count, &s.ns, &s.samples);
  return s;
}

// What one job's stream did: from the calibration's end to the close.
struct Stream {
  std::int64_t openNs = 0;
  Stalls atOpen;
  std::int64_t startNs = 0;
  std::int64_t endNs = 0;
  Stalls atStart;
  Stalls atEnd;
};

// The D2XX transport, passed through, marking where each stream starts and ends.
class Marked : public FtdiTransport {
 public:
  Marked(std::unique_ptr<FtdiTransport> inner, std::vector<Stream>& streams)
      : inner_(std::move(inner)), streams_(streams), openNs_(standInNow()), atOpen_(StallsNow()) {}
  std::vector<std::uint8_t> Write(const std::vector<std::uint8_t>& samples) override { return inner_->Write(samples); }
  // The calibration times its streams as it does on the transport itself.
  std::vector<std::uint8_t> WriteTimed(const std::vector<std::uint8_t>& samples, FtdiStreamTimes& times) override {
    return inner_->WriteTimed(samples, times);
  }
  void Start(const std::vector<std::uint8_t>& samples) override { inner_->Start(samples); }
  std::vector<std::uint8_t> Collect() override { return inner_->Collect(); }
  std::size_t MostTransfersInFlight() const override { return inner_->MostTransfersInFlight(); }
  void SetBaudRate(int baud) override { inner_->SetBaudRate(baud); }
  std::int64_t NowNs() override { return inner_->NowNs(); }
  std::int64_t WriteEndUncertaintyNs() const override { return inner_->WriteEndUncertaintyNs(); }
  void StreamStarts() override {
    inner_->StreamStarts();
    streaming_ = true;
    streams_.push_back({openNs_, atOpen_, standInNow(), 0, StallsNow(), {}});
  }
  void Close() noexcept override {
    if (streaming_) {
      streams_.back().endNs = standInNow();
      streams_.back().atEnd = StallsNow();
      streaming_ = false;
    }
    inner_->Close();
  }

 private:
  std::unique_ptr<FtdiTransport> inner_;
  std::vector<Stream>& streams_;
  std::int64_t openNs_;
  Stalls atOpen_;
  bool streaming_ = false;
};

// The benchmark's 8 KB: 512 records of 16 counting bytes.
std::string HexFile8192() {
  std::vector<std::string> records;
  for (int i = 0; i < 512; ++i) {
    records.push_back(test::DataRecord(static_cast<std::uint16_t>(i * 16), test::Counting(16, static_cast<std::uint8_t>(i * 3))));
  }
  records.push_back(test::EndRecord);
  return test::WriteTempFile("usb-figures-8k.hex", test::Lines(records));
}

bool Job(const std::string& path) {
  const char* file = path.c_str();
  std::vector<Stream> streams;
  FtdiSampleStream platform(
      [&streams] {
        return std::make_unique<Marked>(OpenD2xxTransport("", [] { return standInNow(); }), streams);
      },
      "ftdi");
  FtdiPins pins(platform);
  pins.StartClock();
  TextLines text;
  ProgressLog log(text);
  FtdiLink link(pins, PortChoice(1), true, FtdiLinkPhaseMs(platform, At89s8252, 12.0), true);
  FixedChooser chooser{path};
  FlashOptions options;
  options.poll = true;
  bool passed = true;
  const char* names[] = {"flash-hex --poll", "verify"};
  std::vector<double> rates;
  std::vector<std::int64_t> made;
  try {
    std::int64_t before = platform.Made();
    RunFlashHexJob(link, log, chooser, nullptr, options);
    rates.push_back(platform.SampleRate());
    made.push_back(platform.Made() - before);
    before = platform.Made();
    passed = RunVerifyJob(link, AreaOf(At89s8252, Memory::Code), ReadHexFileBytes(file, AreaOf(At89s8252, Memory::Code))).Passed();
    rates.push_back(platform.SampleRate());
    made.push_back(platform.Made() - before);
  } catch (const DrelvanError& error) {
    std::printf("%s: %s\n", file, error.what());
    return false;
  }
  if (!passed) std::printf("%s: the verify failed\n", file);
  const double real = 16.0 * platform.Calibration().baud;  // the stand-in's clock per baud
  for (std::size_t i = 0; i < streams.size() && i < made.size(); ++i) {
    const Stream& s = streams[i];
    const double countedMs = static_cast<double>(made[i]) * 1000.0 / rates[i];
    const double wallMs = static_cast<double>(s.endNs - s.startNs) / 1e6;
    const long stalls = s.atEnd.count - s.atStart.count;
    const double stalledMs = static_cast<double>(s.atEnd.ns - s.atStart.ns) / 1e6;
    std::printf("%s, %s: rate counted %.0f, real clock %.0f (x %.4f); %lld samples, %.1f ms at the rate counted, "
                "%.1f ms modelled wall time (x %.3f); stalls in the stream %ld (%.3f ms)\n",
                file, names[i], rates[i], real, rates[i] / real, static_cast<long long>(made[i]), countedMs, wallMs,
                wallMs / countedMs, stalls, stalledMs);
    std::printf("%s, %s: the open's calibration %.1f ms modelled, %lld samples, stalls %ld (%.3f ms)\n", file, names[i],
                static_cast<double>(s.startNs - s.openNs) / 1e6, static_cast<long long>(s.atStart.samples - s.atOpen.samples),
                s.atStart.count - s.atOpen.count, static_cast<double>(s.atStart.ns - s.atOpen.ns) / 1e6);
    if (rates[i] < real) {
      std::printf("%s, %s: the rate counted is below the adapter's clock: waits come out short\n", file, names[i]);
      passed = false;
    }
    if (stalls != 0) {
      std::printf("%s, %s: the adapter's clock stood inside the job's stream\n", file, names[i]);
      passed = false;
    }
  }
  return passed;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    D2xx();
  } catch (const DrelvanError& error) {
    std::printf("%s\n", error.what());
    return 1;
  }
  const HMODULE module = ::GetModuleHandleW(L"ftd2xx.dll");
  standInNow = module ? reinterpret_cast<NowFn>(reinterpret_cast<void*>(::GetProcAddress(module, "DrelvanStandInNowNs")))
                      : nullptr;
  standInStalls = module ? reinterpret_cast<StallsFn>(reinterpret_cast<void*>(::GetProcAddress(module, "DrelvanStandInStalls")))
                         : nullptr;
  if (!standInNow || !standInStalls) {
    std::printf("the ftd2xx.dll loaded is not the tests' stand-in\n");
    return 1;
  }
  bool passed = true;
  for (int i = 1; i < argc; ++i) passed = Job(std::string(argv[i]) == "8k" ? HexFile8192() : argv[i]) && passed;
  return passed ? 0 : 1;
}
