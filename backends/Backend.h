#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backends/BackendOption.h"
#include "base/ChipDescription.h"
#include "base/InterruptRequest.h"
#include "port/discovery/PortList.h"
#include "protocol/ProgrammerLink.h"
#include "sim/ChipModel.h"
#include "sim/LineTrace.h"

namespace drelvan {

// What a back end is given besides its name. Empty is what a window's port wants, so a front
// end gives only what its user asked for.
struct BackendSettings {
  // The back-end options given (--invert, --baud, --fast, ...): each back end reads its own
  // settings from them, the ones its entry takes.
  BackendOptionValues options;
  // The chip's own settings (its memory, its write cycle), before any job runs.
  std::function<void(ChipModel&)> setUpChip;
  // The chip on the end, which a simulated one is made as.
  const ChipDescription* chip = &At89s8252;
};

// How a front end wants the link it makes.
struct LinkOptions {
  // Every line change and read the link makes is written into it as well.
  LineTrace* trace = nullptr;
  // The user has wired the chip's MISO to the port's CTS (--miso cts); a link that always reads
  // MISO ignores it.
  bool misoWired = false;
  // The chip's crystal, when the user knows it (--crystal): the clock phases shrink to what the
  // chip takes on it. None: the slow phases that suit every crystal.
  std::optional<double> crystalMhz;
  // The chip the link drives: its instructions, ways in, waits and the phases its crystal asks.
  const ChipDescription* chip = &At89s8252;
};

// One back end, made for one port name: the programmer link a job runs on, and what a front end
// tells of it afterwards.
class Backend {
 public:
  virtual ~Backend() = default;

  // The link a job runs on. Its jobs answer interrupt, which must outlive the link. Nothing is
  // opened yet.
  virtual std::unique_ptr<ProgrammerLink> MakeLink(InterruptRequest& interrupt, const LinkOptions& options = {}) = 0;

  // The simulated chip on the end; nothing on hardware.
  virtual const ChipModel* Chip() const { return nullptr; }
  // What follows "the job took 0.22 s" in the chip's report: how this back end's time was had
  // (the simulated FT232R's " of samples ... in 12 USB transfers"); empty where it is a clock's.
  virtual std::string JobTimeNote() const { return {}; }
  // Its own lines after a job, each without its newline: the FT232R's rate as measured, a
  // faster rate it could not have. None on most.
  virtual std::vector<std::string> SummaryLines() const { return {}; }
};

// An entry's make for a back end built from its name and its settings.
template <class ThisBackend>
std::unique_ptr<Backend> MakeBackendOf(const std::string& name, const BackendSettings& settings) {
  return std::make_unique<ThisBackend>(name, settings);
}

// One kind of back end, as the registry lists it: its names, its options and their rules, how it
// is made, and its discovery.
struct BackendEntry {
  const char* names;  // how a usage text names its ports: "sim", "ftdi, ftdi:SERIAL"
  // Its name parser, which gives the back end its own fields (an adapter's serial number, a
  // board's port); here only whether it takes the name.
  bool (*recognises)(std::string_view name);
  std::unique_ptr<Backend> (*make)(const std::string& name, const BackendSettings& settings);
  // The ports of this kind the system has, found without opening any; null: none to find.
  std::vector<SerialPortInfo> (*discover)();
  // Takes a name only when no other entry does: device paths take any name with a slash.
  bool fallback = false;

  // How --port's help names its ports, when not as `names` ("a device path such as
  // /dev/ttyUSB0"); null: as `names`.
  const char* helpNames = nullptr;
  // What its ports are, in --port's help, '\n' between the lines; null: the name says it.
  const char* help = nullptr;
  // The back-end options it takes (--invert on the FT232R ones).
  std::vector<const BackendOption*> options = {};
  // Its own rules on the options given, for what its options' own refusals do not say (an option
  // it takes only some values of, one it refuses with a reason of its own): the first broken;
  // null, none.
  std::optional<std::string> (*checkOptions)(const BackendOptionValues& options) = nullptr;
  // Why this build or this system cannot reach such a port at all (a build without libftdi1);
  // nothing when it can; null: it always can.
  std::optional<std::string> (*unavailable)() = nullptr;
  // A simulated chip is on the end: it takes the chip's options (its memory, its write cycle)
  // and a front end reports on the chip after a job.
  bool simulatedChip = false;
  // Whether its time is the wall clock's, given its options (a simulator's virtual clock is
  // not); null: always.
  bool (*wallClock)(const BackendOptionValues& options) = nullptr;
  // The programmer on the end drives the chip's lines itself, and so reads its MISO: why there
  // are no lines here to trace ("a bridge board drives the chip itself"); null when this program
  // drives them.
  const char* drivesChipItself = nullptr;
};

}  // namespace drelvan
