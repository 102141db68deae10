// drelvan-cli and the files it is given: outputs that would destroy inputs, a file read once,
// outputs that are links, FIFOs and devices, a listing that cannot be written.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Command.h"
#include "tests/support/HexRecords.h"
#include "tests/support/LineChanges.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {
namespace {

namespace fs = std::filesystem;

CommandRun Cli(const std::vector<std::string>& args, const std::string& redirect = "") {
  return RunCommand(CommandLine(DRELVAN_CLI, args) + redirect);
}

// For a run that writes to a device: as root, a program that took /dev/full for a file to
// replace would put a file in its place; as nobody it cannot write into /dev at all.
std::string AsNobody() {
  const bool root = ::geteuid() == 0 && HaveCommand("setpriv");
  return root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
}

CommandRun CliOnADevice(const std::vector<std::string>& args) { return RunCommand(AsNobody() + CommandLine(DRELVAN_CLI, args)); }

std::vector<std::string> Sim(std::vector<std::string> more) {
  std::vector<std::string> args{"--port", "sim", "--fast", "--miso", "cts"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string ThreeRecords =
    Lines({DataRecord(0x0000, {0x02, 0x00, 0x30}), DataRecord(0x0003, {0x12, 0x34}), EndRecord});

TEST(CliFiles, AnOutputThatIsOneOfTheRunsFilesIsRefusedBeforeAnythingIsWritten) {
  const std::string folder = TempFolder();
  const std::string in = WriteTempFile("in.hex", ThreeRecords);
  const std::string image = WriteTempFile("chip.img", std::string(8192, '\x11'));
  const std::string eeprom = WriteTempFile("ee.bin", std::string(16, '\x22'));
  const std::string hard = folder + "/hard.hex", soft = folder + "/soft.hex";
  fs::create_hard_link(in, hard);
  fs::create_symlink("in.hex", soft);
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {Sim({"--trace", in, "flash-hex", in}), "--trace " + in + " is the same file as the flash-hex FILE " + in},
      {Sim({"--image-out", in, "flash-hex", in}), "--image-out " + in + " is the same file as the flash-hex FILE"},
      {Sim({"--eeprom-out", eeprom, "eeprom-write", eeprom}), "--eeprom-out " + eeprom + " is the same file as the eeprom-write FILE"},
      {Sim({"--trace", hard, "flash-hex", in}), "--trace " + hard + " is the same file as the flash-hex FILE"},
      {Sim({"--trace", soft, "verify-hex", in}), "--trace " + soft + " is the same file as the verify-hex FILE"},
      {Sim({"--image-out", folder + "/./in.hex", "flash-bin", in}), "is the same file as the flash-bin FILE"},
      {Sim({"--image-in", image, "read-bin", image}), "the read-bin FILE " + image + " is the same file as --image-in"},
      // Every reading job's FILE is an output, the EEPROM's too: a trace over it would replace the dump.
      {Sim({"--trace", eeprom, "eeprom-read", eeprom}), "the eeprom-read FILE " + eeprom + " and --trace " + eeprom + " are the same file"},
      {Sim({"--eeprom-in", eeprom, "eeprom-read", folder + "/./ee.bin"}), "the eeprom-read FILE " + folder + "/./ee.bin is the same file as --eeprom-in"},
      {Sim({"--eeprom-in", eeprom, "--image-out", eeprom, "erase"}), "--image-out " + eeprom + " is the same file as --eeprom-in"},
      {Sim({"--trace", folder + "/x.vcd", "--image-out", folder + "/x.vcd", "erase"}),
       "--trace " + folder + "/x.vcd and --image-out " + folder + "/x.vcd are the same file"},
  };
  for (const Case& c : cases) {
    const CommandRun run = Cli(c.args);
    EXPECT_EQ(run.code, 2) << run.err;
    EXPECT_TRUE(Has(run.err, c.says)) << run.err;
    EXPECT_EQ(ReadAll(in), ThreeRecords);
    EXPECT_EQ(ReadAll(image), std::string(8192, '\x11'));
    EXPECT_EQ(ReadAll(eeprom), std::string(16, '\x22'));
  }
  EXPECT_FALSE(fs::exists(folder + "/x.vcd"));

  // A link whose file is not there yet leads to where that file will be.
  const std::string dangling = folder + "/dangling", later = folder + "/later.bin";
  fs::create_symlink("later.bin", dangling);
  for (const std::vector<std::string>& args : {Sim({"--trace", dangling, "--image-out", later, "erase"}),
                                               Sim({"--trace", dangling, "read-bin", later})}) {
    const CommandRun run = Cli(args);
    EXPECT_EQ(run.code, 2) << run.err;
    EXPECT_TRUE(Has(run.err, " are the same file: one would overwrite the other")) << run.err;
  }
  EXPECT_FALSE(fs::exists(later));
  // Nor may an output take the file that the listing goes to.
  const std::string listing = WriteTempFile("listing.txt", "");
  const CommandRun lost = Cli(Sim({"--image-out", listing, "flash-hex", in}), " >" + Quote(listing));
  EXPECT_EQ(lost.code, 2) << lost.err;
  EXPECT_TRUE(Has(lost.err, "--image-out " + listing + " is the file that stdout goes to: the listing would be lost"))
      << lost.err;
  // Nor the pipe that the listing goes into (this suite reads stdout through one).
  const CommandRun mixed = Cli(Sim({"--image-out", "/dev/stdout", "flash-hex", in}));
  EXPECT_EQ(mixed.code, 2) << mixed.err;
  EXPECT_EQ(mixed.out, "");
  EXPECT_TRUE(Has(mixed.err, "--image-out /dev/stdout is the file that stdout goes to: the listing would be lost (--quiet for no listing)"))
      << mixed.err;
  // Devices are no files to destroy: both outputs may go nowhere.
  const CommandRun nowhere = CliOnADevice(Sim({"--trace", "/dev/null", "--image-out", "/dev/null", "erase"}));
  EXPECT_EQ(nowhere.code, 0) << nowhere.err;
}

// How often the program opens a file, told by the kernel. The closes are watched too: the
// kernel folds an event into the one before it when the two are the same.
class OpenCounter {
 public:
  explicit OpenCounter(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK)) {
    inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
  }
  ~OpenCounter() { ::close(fd_); }
  int Opens() const {
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        opens += (event->mask & IN_OPEN) != 0;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return opens;
  }

 private:
  int fd_;
};

TEST(CliFiles, TheJobsFileIsReadOnceForTheEraseTheFlashTheVerifyAndTheSummary) {
  const std::string hex = WriteTempFile("once.hex", ThreeRecords);
  const std::string bin = WriteTempFile("once.bin", "\x02\x00\x30\xFF\x12");
  for (const std::vector<std::string>& args :
       {Sim({"--erase", "--verify", "flash-hex", hex}), Sim({"--erase", "--poll", "--verify", "flash-bin", bin}),
        Sim({"--verify", "eeprom-write", bin}), Sim({"verify-hex", hex})}) {
    const OpenCounter counter(args.back());
    const CommandRun run = Cli(args);
    EXPECT_TRUE(run.code == 0 || args.back() == hex) << run.err;
    EXPECT_EQ(counter.Opens(), 1) << args[args.size() - 2] << "\n" << run.err;
  }
}

TEST(CliFiles, AReadJobWritesWhatItsFileNameStandsFor) {
  const std::string folder = TempFolder();
  const std::string image = WriteTempFile("chip.img", std::string(8192, '\x5A'));
  // A link: the file it names gets the bytes, the link stays a link.
  const std::string target = WriteTempFile("target.bin", "old"), link = folder + "/link.bin";
  fs::create_symlink("target.bin", link);
  // Someone's own file of the name that a temporary file once had.
  const std::string other = WriteTempFile("link.bin.partial", "keep me");
  const CommandRun linked = Cli(Sim({"--image-in", image, "read-bin", link}));
  EXPECT_EQ(linked.code, 0) << linked.err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(target), std::string(8192, '\x5A'));
  EXPECT_EQ(ReadAll(other), "keep me");

  // A FIFO: its reader gets the bytes, and it stays a FIFO.
  const std::string fifo = folder + "/fifo.hex";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string heard;
  std::thread reader([&] { heard = ReadAll(fifo); });
  const CommandRun piped = Cli(Sim({"--image-in", image, "read-hex", fifo}));
  reader.join();
  EXPECT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(heard.rfind(":100000005A5A", 0), 0u) << heard.substr(0, 40);
  EXPECT_EQ(heard.substr(heard.size() - 13), ":00000001FF\r\n");
  EXPECT_TRUE(fs::is_fifo(fifo));

  // A loop of links is an error, and stays a loop.
  const std::string loop1 = folder + "/loop1", loop2 = folder + "/loop2";
  fs::create_symlink("loop2", loop1);
  fs::create_symlink("loop1", loop2);
  const CommandRun looped = Cli(Sim({"read-bin", loop1}));
  EXPECT_EQ(looped.code, 1) << looped.err;
  EXPECT_TRUE(Has(looped.err, "drelvan-cli: cannot write " + loop1 + ": Too many levels of symbolic links")) << looped.err;
  EXPECT_TRUE(fs::is_symlink(loop1));

  // The system's own links: /dev/stdout on a pipe (this suite reads the program's stdout
  // through one) leads to no path, and is written straight. (A program that took it for a file
  // to replace could not make one in /proc.)
  const CommandRun toStdout = Cli(Sim({"--image-in", image, "read-hex", "/dev/stdout"}));
  EXPECT_EQ(toStdout.code, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out.rfind(":100000005A5A", 0), 0u) << toStdout.out.substr(0, 40);

  // A folder that takes no new file is named as the reason.
  const std::string closed = folder + "/closed";
  fs::create_directory(closed);
  fs::permissions(closed, fs::perms(0555));
  const CommandRun shut = CliOnADevice(Sim({"read-bin", closed + "/x.bin"}));
  fs::permissions(closed, fs::perms(0755));
  EXPECT_EQ(shut.code, 1) << shut.err;
  EXPECT_TRUE(Has(shut.err, "drelvan-cli: cannot write " + closed + "/x.bin: no new file can be made in its folder")) << shut.err;

  // A device that takes nothing more: a failure, not "read 8192 bytes".
  const CommandRun full = CliOnADevice(Sim({"read-bin", "/dev/full"}));
  EXPECT_EQ(full.code, 1) << full.err;
  EXPECT_TRUE(Has(full.err, "drelvan-cli: cannot write /dev/full: No space left on device")) << full.err;
  EXPECT_FALSE(Has(full.err, "read 8192 bytes")) << full.err;
}

TEST(CliFiles, AListingThatCannotBeWrittenStopsTheJobCleanlyAndFails) {
  std::vector<std::string> records;
  for (int i = 0; i < 20; ++i) records.push_back(DataRecord(static_cast<std::uint16_t>(i * 16), Counting(16)));
  records.push_back(EndRecord);
  const std::string hex = WriteTempFile("many.hex", Lines(records));
  const CommandRun run = Cli(Sim({"flash-hex", hex}), " >/dev/full");
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_TRUE(Has(run.err, "drelvan-cli: cannot write the listing: No space left on device\n")) << run.err;
  std::smatch stopped;
  ASSERT_TRUE(std::regex_search(run.err, stopped, std::regex("interrupted after ([0-9]+) of 320 bytes"))) << run.err;
  EXPECT_LT(std::stoul(stopped[1]), 320u);
  EXPECT_TRUE(Has(run.err, " 0 timing violations")) << run.err;  // reset never dropped mid-write
  // Without a listing nothing is lost.
  EXPECT_EQ(Cli(Sim({"--quiet", "flash-hex", hex}), " >/dev/full").code, 0);
}

// An output that cannot be written after the job leaves the other outputs and the summary, and
// says that the job itself is done.
// The test's folder may be one that nobody cannot reach (a TMPDIR of mode 0700): the file comes
// in on stdin, opened by this process's shell, and the image goes out into a pipe of nobody's own.
TEST(CliFiles, AnOutputThatCannotBeWrittenLeavesTheOthers) {
  if (!HaveCommand("bash")) GTEST_SKIP() << "bash is not installed";
  const std::string hex = WriteTempFile("out.hex", ThreeRecords);
  fs::permissions(hex, fs::perms(0644));  // its inode, not its folder, is what nobody's open checks
  const std::string cli = CommandLine(DRELVAN_CLI, Sim({"--quiet", "--trace", "/dev/full", "--image-out", "/dev/stdout",
                                                        "flash-hex", "/dev/stdin"}));
  const CommandRun run = RunCommand(AsNobody() + "bash -c " + Quote("set -o pipefail; " + cli + " | cat") + " <" + Quote(hex));
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_TRUE(Has(run.err, "drelvan-cli: the job is done, but cannot write /dev/full: No space left on device\n")) << run.err;
  EXPECT_TRUE(Has(run.err, "chip holds the file's bytes")) << run.err;
  ASSERT_EQ(run.out.size(), 8192u) << run.err;
  EXPECT_EQ(run.out.substr(0, 5), std::string("\x02\x00\x30\x12\x34", 5));
}

// Options end at "--": a file may then begin with a dash.
TEST(CliFiles, AFileWhoseNameBeginsWithADashComesAfterTwoDashes) {
  WriteTempFile("-x.hex", ThreeRecords);
  const CommandRun run = RunCommand("cd " + Quote(TempFolder()) + " && " +
                                    CommandLine(DRELVAN_CLI, {"--port", "sim", "--fast", "flash-hex", "--", "-x.hex"}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "0000  02 00 30\n0003  12 34\n0000 \n");
}

TEST(CliFiles, FlashBinOfAnIntelHexTextWarnsAndGoesOn) {
  const std::string hex = WriteTempFile("x.hex", ThreeRecords);
  const CommandRun run = Cli(Sim({"--quiet", "flash-bin", hex}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(Has(run.err, "drelvan-cli: warning: x.hex looks like Intel HEX; flashing its " +
                               std::to_string(ThreeRecords.size()) + " characters as bytes; flash-hex reads Intel HEX\n"))
      << run.err;
  EXPECT_TRUE(Has(run.err, "sim: " + std::to_string(ThreeRecords.size()) + " bytes written")) << run.err;
  EXPECT_FALSE(Has(Cli(Sim({"--quiet", "flash-bin", WriteTempFile("x.bin", "\x02\x00\x30")})).err, "warning")) << run.err;
  // The EEPROM jobs take Intel HEX by the name: text under another name warns the same way.
  const std::string text = WriteTempFile("data.txt", Lines({DataRecord(0x0000, {1, 2}), EndRecord}));
  const CommandRun eeprom = Cli(Sim({"--quiet", "eeprom-write", text}));
  EXPECT_EQ(eeprom.code, 0) << eeprom.err;
  EXPECT_TRUE(Has(eeprom.err, "drelvan-cli: warning: data.txt looks like Intel HEX; taking its ")) << eeprom.err;
}

// --sim-fault unplug:N counts the line changes of the whole run, so the adapter can go in the
// job after the first: the verify after a flash, the flash after an erase.
TEST(CliFiles, AnUnplugCountsOverTheWholeRun) {
  const std::string hex = WriteTempFile("three.hex", ThreeRecords);
  constexpr long Flash = EntryChanges + 6 * ChangesPerInstruction + ReleaseChanges;  // five bytes
  constexpr long Erase = 1 + EntryChanges + 2 * ChangesPerInstruction + ReleaseChanges;
  struct Case {
    std::vector<std::string> args;
    std::string written;
  };
  const Case cases[] = {
      {Sim({"--sim-fault", "unplug:" + std::to_string(Flash + 10), "--verify", "flash-hex", hex}), "sim: 5 bytes written"},
      {Sim({"--sim-fault", "unplug:" + std::to_string(Erase + 10), "--erase", "flash-hex", hex}), "sim: 0 bytes written"},
  };
  for (const Case& c : cases) {
    const CommandRun run = Cli(c.args);
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_TRUE(Has(run.err, "drelvan-cli: sim: connection lost (the simulated adapter was unplugged)")) << run.err;
    EXPECT_TRUE(Has(run.err, c.written)) << run.err;
  }
}

}  // namespace
}  // namespace drelvan::test
