// Faults at every line operation, hostile files, and a port held by one job against all comers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <thread>

#include "base/DrelvanError.h"
#include "jobs/ByteWriter.h"
#include "jobs/EepromJobs.h"
#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "port/serial/PosixPlatform.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FtdiRig.h"
#include "tests/support/HexRecords.h"
#include "tests/support/LineChanges.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

enum class Job { Erase, Hex, Bin };

struct FaultRun {
  std::string error;
  std::vector<LineChange> escapes;  // every call, accepted or not
  std::vector<std::string> listing;
  std::size_t chipWrites = 0;
  std::size_t handlesLeft = 0;
  bool descriptorsKept = true;
};

FaultRun RunWithUnplug(Job job, long after, const std::string& file) {
  SimRig rig;
  rig.Com2().failAfter = after;
  rig.log.AddLine("before");
  FixedChooser chooser(file);
  FaultRun run;
  const std::size_t descriptors = OpenDescriptors();
  run.error = ErrorText([&] {
    switch (job) {
      case Job::Erase: RunEraseJob(rig.com2); break;
      case Job::Hex: RunFlashHexJob(rig.com2, rig.log, chooser); break;
      case Job::Bin: RunFlashBinJob(rig.com2, rig.log, chooser); break;
    }
  });
  run.escapes = rig.AllEscapes();
  run.listing = Listing(rig.log);
  run.chipWrites = rig.chip.CodeBytesWritten();
  run.handlesLeft = rig.platform.OpenHandles();
  run.descriptorsKept = OpenDescriptors() == descriptors;
  return run;
}

// Entries in a listing: every " XX" after the address (or the continuation's five blanks).
std::size_t ListedBytes(const std::vector<std::string>& listing) {
  std::size_t count = 0;
  for (const auto& line : listing) {
    if (line.size() > 5 && line != "before") count += (line.size() - 5) / 3;
  }
  return count;
}

const std::vector<LineChange> EraseRelease{LineChange::ClearRts, LineChange::ClearDtr, LineChange::StopBreak};
const std::vector<LineChange> FlashRelease{LineChange::StopBreak, LineChange::ClearDtr, LineChange::ClearRts};

void ExpectCleanFailure(const FaultRun& run, const std::vector<LineChange>& release, long after) {
  EXPECT_EQ(run.error, "COM2: connection lost (the simulated adapter was unplugged)") << "unplugged after " << after;
  ASSERT_GE(run.escapes.size(), 3u);
  EXPECT_EQ(std::vector<LineChange>(run.escapes.end() - 3, run.escapes.end()), release) << after;
  EXPECT_EQ(run.handlesLeft, 0u) << after;
  EXPECT_TRUE(run.descriptorsKept) << after;
}

TEST(FaultMatrix, EraseUnpluggedAfterEachOfItsLineOperations) {
  constexpr long total = EntryChanges + 2 * ChangesPerInstruction + ReleaseChanges;
  for (long after = 0; after < total; ++after) {
    const FaultRun run = RunWithUnplug(Job::Erase, after, "");
    ExpectCleanFailure(run, EraseRelease, after);
    // It stops at the end of the instruction it was in: Chip Erase is sent only if Programming
    // Enable went out whole.
    constexpr long programmingEnabled = EntryChanges + ChangesPerInstruction;
    const std::size_t expected = after < programmingEnabled ? programmingEnabled + ReleaseChanges : total;
    EXPECT_EQ(run.escapes.size(), expected) << after;
  }
}

TEST(FaultMatrix, FlashJobsUnpluggedAtASpreadOfPoints) {
  const Bytes data = Counting(40);
  const std::string hex = WriteTempFile("fault.hex", Lines({DataRecord(0x0100, Bytes(data.begin(), data.begin() + 32)),
                                                            DataRecord(0x0120, Bytes(data.begin() + 32, data.end())), EndRecord}));
  const std::string bin = WriteTempFile("fault.bin", std::string(data.begin(), data.end()));
  constexpr long entry = EntryChanges + ChangesPerInstruction;
  constexpr long total = entry + ChangesPerInstruction * 40 + ReleaseChanges;
  std::vector<long> points{0, 1, entry - 1, entry, total - 3, total - 2, total - 1};
  for (long i = 1; i <= 50; ++i) points.push_back(entry + i * (total - 3 - entry) / 51);
  for (const Job job : {Job::Hex, Job::Bin}) {
    for (const long after : points) {
      const FaultRun run = RunWithUnplug(job, after, job == Job::Hex ? hex : bin);
      ExpectCleanFailure(run, FlashRelease, after);
      const std::size_t written = after < entry ? 0 : std::min<std::size_t>(40, (after - entry) / ChangesPerInstruction);
      EXPECT_EQ(run.chipWrites, written) << after;
      if (after < entry) {
        EXPECT_EQ(run.listing, std::vector<std::string>{"before"}) << after;  // the log was not touched
      } else {
        EXPECT_EQ(ListedBytes(run.listing), written) << after;  // the listing is the bytes that went out
      }
    }
  }
}

// The FT232R's stream goes out a transfer at a time, some bytes behind the job: lost after any
// transfer, or stopped by a request, its listing still holds exactly the bytes the chip received.
TEST(FaultMatrix, TheFt232rListingHoldsWhatReachedTheChipWhereverTheStreamEnds) {
  const Bytes data = Counting(120);
  const std::string hex = WriteTempFile("ftdi-fault.hex", Lines({DataRecord(0x0100, Bytes(data.begin(), data.begin() + 64)),
                                                                 DataRecord(0x0140, Bytes(data.begin() + 64, data.end())), EndRecord}));
  const std::string bin = WriteTempFile("ftdi-fault.bin", std::string(data.begin(), data.end()));
  // Asks for a stop once the listing shows this many bytes.
  struct StopAt : JobObserver {
    InterruptRequest* interrupt = nullptr;
    std::size_t at = 0;
    void ByteListed(std::size_t done, std::size_t) override {
      if (done == at) interrupt->Request();
    }
  };
  const struct {
    long transfers;   // that succeed before the adapter goes; negative: it stays
    std::size_t stopAt;  // a stop asked for when the listing shows this many; 0: none
  } cases[] = {{0, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {9, 0}, {12, 0}, {17, 0}, {-1, 1}, {-1, 10}, {-1, 33}};
  AddressedBytes eeprom;
  for (std::size_t i = 0; i < data.size(); ++i) eeprom.push_back({static_cast<std::uint16_t>(0x0100 + i), data[i]});
  for (const std::string job : {"flash-hex", "flash-bin", "eeprom-write"}) {
    for (const auto& c : cases) {
      const std::string what =
          job + ", unplugged after " + std::to_string(c.transfers) + " transfers, stopped at " + std::to_string(c.stopAt);
      FtdiRig rig;
      rig.bench.failAfterWrites = c.transfers;
      StopAt stop;
      stop.interrupt = &rig.pins.Interrupt();
      stop.at = c.stopAt;
      FixedChooser chooser(job == "flash-hex" ? hex : bin);
      const std::string error = ErrorText([&] {
        if (job == "flash-hex") (void)RunFlashHexJob(rig.com2, rig.log, chooser, &stop);
        if (job == "flash-bin") (void)RunFlashBinJob(rig.com2, rig.log, chooser, &stop);
        if (job == "eeprom-write") (void)RunEepromWriteJob(rig.com2, rig.log, eeprom, FlashOptions{}, &stop);
      });
      const bool inEeprom = job == "eeprom-write";
      const std::size_t written = inEeprom ? rig.chip.DataBytesWritten() : rig.chip.CodeBytesWritten();
      EXPECT_EQ(ListedBytes(Listing(rig.log)), written) << what;
      // A write's wait went out with it: no byte was cut off in its write cycle.
      EXPECT_TRUE(rig.chip.Violations().empty()) << what << ": " << rig.chip.Violations().front();
      const auto* held = inEeprom ? rig.chip.Data().data() : rig.chip.Code().data();
      EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(written),
                             held + (job == "flash-bin" ? 0 : 0x100)))
          << what;
      if (c.stopAt > 0) {
        EXPECT_EQ(error.find("interrupted after " + std::to_string(written) + " of 120 bytes"), 0u) << what << ": " << error;
        EXPECT_GE(written, c.stopAt) << what;
      } else {
        EXPECT_EQ(error, "COM2: connection lost (FT232R: could not write to it (the simulated adapter was unplugged))")
            << what;
        EXPECT_LT(written, data.size()) << what;
      }
    }
  }
}

// A port that fails while a write is polled leaves the chip writing: reset is let go only after
// the write has had the time a fixed-wait write has, on the serial path at every line operation
// of the first bytes (and a spread of the rest), at the usual phase and at a crystal's; on the
// FT232R after every transfer, polled as planned and streamed.
TEST(FaultMatrix, APollCutShortByAFailedPortStillWaitsOutTheWriteCycle) {
  const Bytes data = Counting(24, 0x70);  // MSBs of both values
  const std::string hex = WriteTempFile("poll-fault.hex", Lines({DataRecord(0x0100, data), EndRecord}));
  const FlashOptions polled{.poll = true};
  for (const double cycleMs : {2.5, 4.9}) {
    for (const bool crystal : {false, true}) {
      const std::string what = testing::PrintToString(cycleMs) + " ms" + (crystal ? ", 12 MHz crystal" : "");
      // Every point of the first thousand line changes (the entry and the first bytes), then
      // every 13th.
      for (long after = EntryChanges + ChangesPerInstruction; after < 9000; after += after < 1000 ? 1 : 13) {
        SimRig rig({.recordCalls = false});
        ChipTiming timing;
        timing.writeCycleMs = cycleMs;
        rig.chip.SetTiming(timing);
        rig.Com2().failAfter = after;
        BitBangLink link(rig.lines, PortChoice(2), true,
                         crystal ? LinkPhaseMs(rig.platform, At89s8252, 12.0) : BitPhaseMs);
        FixedChooser chooser(hex);
        const std::string error = ErrorText([&] { (void)RunFlashHexJob(link, rig.log, chooser, nullptr, polled); });
        if (error.empty()) break;  // the job ended before the port failed
        ASSERT_EQ(error, "COM2: connection lost (the simulated adapter was unplugged)") << what << ", " << after;
        EXPECT_TRUE(rig.chip.Violations().empty()) << what << ", unplugged after " << after << ": "
                                                   << rig.chip.Violations().front();
        EXPECT_EQ(rig.platform.OpenHandles(), 0u);
      }
      for (long transfers = 0; transfers < 40; ++transfers) {
        FtdiRig rig;
        ChipTiming timing;
        timing.writeCycleMs = cycleMs;
        rig.chip.SetTiming(timing);
        rig.bench.failAfterWrites = transfers;
        FtdiLink link(rig.pins, PortChoice(2), true,
                      crystal ? FtdiLinkPhaseMs(rig.stream, At89s8252, 12.0) : BitPhaseMs, crystal);
        FixedChooser chooser(hex);
        const std::string error = ErrorText([&] { (void)RunFlashHexJob(link, rig.log, chooser, nullptr, polled); });
        if (error.empty()) break;
        EXPECT_TRUE(rig.chip.Violations().empty()) << "FT232R, " << what << ", unplugged after " << transfers
                                                   << " transfers: " << rig.chip.Violations().front();
      }
    }
  }
}

// A hostile or broken file for each job: refused with a message, no line moved, chip unchanged.
struct BadFile {
  const char* what;
  Job job;
  std::function<std::string()> make;  // the path to give the job
};

std::string Temp(const std::string& name, const std::string& content) { return WriteTempFile(name, content); }

std::string Junk(std::size_t size) {
  std::mt19937 random(42);
  std::string text(size, '\0');
  for (auto& c : text) c = static_cast<char>(random());
  return text;
}

std::string Fifo() {
  const std::string path = Temp("fifo-placeholder", "");
  const std::string fifo = path + ".fifo";
  ::unlink(fifo.c_str());
  ::mkfifo(fifo.c_str(), 0600);
  return fifo;
}

std::string SymlinkLoop() {
  const std::string base = Temp("loop-placeholder", "");
  const std::string a = base + ".a", b = base + ".b";
  ::unlink(a.c_str());
  ::unlink(b.c_str());
  // A loop that failed to form would leave the test trying a missing file instead.
  EXPECT_EQ(::symlink(b.c_str(), a.c_str()), 0) << a;
  EXPECT_EQ(::symlink(a.c_str(), b.c_str()), 0) << b;
  return a;
}

// A chooser that names a file and removes it before the job can open it.
class VanishingChooser : public FileChooser {
 public:
  explicit VanishingChooser(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> ChooseFile(const std::string&) override {
    fs::remove(path_);
    return path_;
  }

 private:
  std::string path_;
};

TEST(BadInput, HostileFilesAreRefusedBeforeAnyLineMoves) {
  const std::string dir = fs::path(Temp("dir-placeholder", "")).parent_path().string();
  const std::string good = DataRecord(0x0000, {0x02, 0x00, 0x30});
  const BadFile files[] = {
      {"binary junk", Job::Hex, [] { return Temp("junk.hex", Junk(4096)); }},
      {"a 10 MB line", Job::Hex, [] { return Temp("long.hex", ":" + std::string(10 * 1024 * 1024, '0')); }},
      {"20 MB of records", Job::Hex, [] {
         std::string text;
         while (text.size() < 20u * 1024 * 1024) text += ":0100000055AA\r\n";
         return Temp("huge.hex", text);
       }},
      {"NUL bytes", Job::Hex, [] { return Temp("nul.hex", std::string(100, '\0')); }},
      {"0xFF bytes", Job::Hex, [] { return Temp("ff.hex", std::string(100, '\xFF')); }},
      {"only a Ctrl-Z", Job::Hex, [] { return Temp("ctrlz.hex", "\x1A"); }},
      {"only CRs", Job::Hex, [] { return Temp("cr.hex", "\r\r\r\r"); }},
      {"only LFs and blanks", Job::Hex, [] { return Temp("lf.hex", "\n \n\t\n"); }},
      {"an empty file", Job::Hex, [] { return Temp("empty.hex", ""); }},
      {"a lone colon", Job::Hex, [] { return Temp("colon.hex", ":\r\n:00000001FF\r\n"); }},
      {"a byte-order mark", Job::Hex, [] { return Temp("bom.hex", "\xEF\xBB\xBF:00000001FF\r\n"); }},
      {"an HTML page", Job::Hex, [] { return Temp("page.hex", "<html><body>404</body></html>\n"); }},
      {"a ZIP archive", Job::Hex, [] { return Temp("zip.hex", std::string("PK\x03\x04\x14\x00\x00\x00", 8)); }},
      {"an ELF binary", Job::Hex, [] { return Temp("elf.hex", std::string("\x7F" "ELF\x02\x01\x01\x00", 8)); }},
      {"a count larger than the record", Job::Hex, [] { return Temp("count.hex", ":FF000000AA56\r\n:00000001FF\r\n"); }},
      {"a record type 06", Job::Hex, [] { return Temp("type.hex", Lines({Record(0, 0x06, {1}), EndRecord})); }},
      {"an end record with data", Job::Hex, [] { return Temp("eofdata.hex", Lines({Record(0, 0x01, {1, 2})})); }},
      {"data reaching past 1FFF", Job::Hex, [] { return Temp("past.hex", Lines({DataRecord(0x1FFE, {1, 2, 3}), EndRecord})); }},
      {"data at FFFF", Job::Hex, [] { return Temp("ffff.hex", Lines({DataRecord(0xFFFF, {1}), EndRecord})); }},
      {"one byte given two values", Job::Hex, [] {
         return Temp("twice.hex", Lines({DataRecord(0x10, {1}), DataRecord(0x10, {2}), EndRecord}));
       }},
      {"no end record", Job::Hex, [good] { return Temp("noend.hex", Lines({good})); }},
      {"a Ctrl-Z before the end record", Job::Hex, [good] { return Temp("early.hex", good + "\r\n\x1A:00000001FF\r\n"); }},
      {"an extended linear address", Job::Hex, [] { return Temp("ela.hex", Lines({Record(0, 0x04, {0x00, 0x01}), EndRecord})); }},
      {"an extended segment address", Job::Hex, [] { return Temp("esa.hex", Lines({Record(0, 0x02, {0x10, 0x00}), EndRecord})); }},
      {"a short start address record", Job::Hex, [] { return Temp("sla.hex", Lines({Record(0, 0x05, {1, 2}), EndRecord})); }},
      {"a good record, then garbage", Job::Hex, [good] { return Temp("tail.hex", Lines({good, "hello", EndRecord})); }},
      {"a directory", Job::Hex, [dir] { return dir; }},
      {"a FIFO", Job::Hex, [] { return Fifo(); }},
      {"a device", Job::Hex, [] { return std::string("/dev/null"); }},
      {"a symbolic link loop", Job::Hex, [] { return SymlinkLoop(); }},
      {"a file that does not exist", Job::Hex, [] { return std::string("/nonexistent/file.hex"); }},
      {"an image one byte too large", Job::Bin, [] { return Temp("big.bin", std::string(8193, '\0')); }},
      {"a 10 MB image", Job::Bin, [] { return Temp("huge.bin", std::string(10 * 1024 * 1024, '\x55')); }},
      {"a directory as image", Job::Bin, [dir] { return dir; }},
      {"a FIFO as image", Job::Bin, [] { return Fifo(); }},
      {"an endless device as image", Job::Bin, [] { return std::string("/dev/zero"); }},
      {"a symbolic link loop as image", Job::Bin, [] { return SymlinkLoop(); }},
  };
  for (const BadFile& file : files) {
    SimRig rig;
    rig.chip.LoadCode(Bytes(8192, 0x5A));
    rig.log.AddLine("before");
    FixedChooser chooser(file.make());
    const std::string error = ErrorText([&] {
      if (file.job == Job::Hex) {
        RunFlashHexJob(rig.com2, rig.log, chooser);
      } else {
        RunFlashBinJob(rig.com2, rig.log, chooser);
      }
    });
    EXPECT_FALSE(error.empty()) << file.what << " was accepted";
    EXPECT_TRUE(rig.AllEscapes().empty()) << file.what;
    EXPECT_EQ(rig.text.Rows(), (std::vector<std::string>{"before", ""})) << file.what;
    EXPECT_EQ(rig.chip.Frames().size(), 0u) << file.what;
    EXPECT_EQ(rig.chip.Code()[0], 0x5A) << file.what;
    EXPECT_EQ(rig.platform.OpenHandles(), 0u) << file.what;
  }
  for (const Job job : {Job::Hex, Job::Bin}) {
    SimRig rig;
    VanishingChooser chooser(Temp("vanishing", Lines({DataRecord(0, {1}), EndRecord})));
    EXPECT_THROW(job == Job::Hex ? (void)RunFlashHexJob(rig.com2, rig.log, chooser)
                                 : (void)RunFlashBinJob(rig.com2, rig.log, chooser),
                 DrelvanError);
    EXPECT_TRUE(rig.AllEscapes().empty());
  }
}

// The modem lines a pseudo-terminal lacks, kept here with a chip on them; opening, settings and
// closing are the real POSIX platform's, exclusive lock included.
class PtyWithChip : public PosixPlatform {
 public:
  PtyWithChip(const std::string& path, ChipModel& chip)
      : PosixPlatform([path](const std::string& device) { return device == "COM1" ? path : std::string(); }),
        chip_(chip) {}
  bool ChangeLine(DeviceHandle handle, LineChange change) override {
    if (handle == NoPort || handle == InvalidPort) return false;
    levels_ = Changed(levels_, change);
    chip_.LinesChanged(CounterValue(), levels_);
    return true;
  }

 private:
  ChipModel& chip_;
  LineLevels levels_;
};

// Calls a function once, at the first listed byte.
class OnFirstByte : public JobObserver {
 public:
  explicit OnFirstByte(std::function<void()> action) : action_(std::move(action)) {}
  void ByteListed(std::size_t, std::size_t) override {
    if (action_) std::exchange(action_, nullptr)();
  }

 private:
  std::function<void()> action_;
};

TEST(ExclusivePort, NoOneElseOpensThePortWhileAJobHoldsIt) {
  std::optional<PseudoTerminal> terminal(std::in_place);
  const std::string pty = terminal->Path();
  ASSERT_FALSE(pty.empty());

  ChipModel chip;
  PtyWithChip platform(pty, chip);
  SerialLines lines(platform);
  lines.StartTimer();
  TextLines text;
  ProgressLog log(text);
  FixedChooser chooser(WriteTempFile("exclusive.bin", std::string(16, '\x3C')));

  bool secondDriverRefused = false;
  int secondProgramExit = -1;
  std::string secondProgramSays;
  OnFirstByte intruders([&] {
    PosixPlatform other([&pty](const std::string&) { return pty; });
    SerialLines second(other);
    secondDriverRefused = !second.OpenPort("COM1:9600,N,8,1");
    second.ClosePort();
    const std::string command = std::string("'") + DRELVAN_CLI + "' --port '" + pty + "' erase 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, pipe)) secondProgramSays += buffer;
      const int status = pclose(pipe);
      secondProgramExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  });
  BitBangLink link(lines, PortChoice(1));
  RunFlashBinJob(link, log, chooser, &intruders);
  terminal.reset();

  EXPECT_TRUE(secondDriverRefused);
  EXPECT_EQ(secondProgramExit, 1);
  EXPECT_EQ(secondProgramSays, "drelvan-cli: " + pty + " not ready: Device or resource busy\n");
  // The job itself went on undisturbed.
  EXPECT_EQ(chip.CodeBytesWritten(), 16u);
  EXPECT_EQ(chip.Code()[15], 0x3C);
  EXPECT_TRUE(chip.Violations().empty());
}

}  // namespace
}  // namespace drelvan::test
