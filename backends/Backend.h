#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/InterruptRequest.h"
#include "links/bitbang/PortChoice.h"
#include "port/ftdi/FtdiInversion.h"
#include "port/Platform.h"
#include "port/discovery/PortList.h"
#include "protocol/ProgrammerLink.h"
#include "sim/ChipModel.h"
#include "sim/LineTrace.h"

namespace drelvan {

// A fault the simulated back ends put on their port, for the tests and for users trying out
// what the program says when a port misbehaves.
struct SimFault {
  enum class Kind { None, Absent, Busy, Refuse, Unplug, NoBreak, FakeBreak } kind = Kind::None;
  long afterCalls = 0;  // for Unplug: line changes (sim) or transfers (ftdi-sim) that succeed
};

// What a back end is given besides its name. Every field has the value a window's port wants,
// so a front end sets only what its user asked for.
struct BackendSettings {
  FtdiInversion invert;  // the FT232R back ends: pins an inverting level shifter turns over
  long baud = 115200;    // bridge:PORT: the rate of the board's firmware
  // The simulated back ends.
  bool virtualClock = false;  // sim: waits take no real time
  long lineChangeNs = 0;      // sim: what each line change costs, as through a USB adapter
  SimFault fault;
  // The chip's own settings (its memory, its write cycle, stuck bytes), before any job runs.
  std::function<void(ChipModel&)> setUpChip;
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
};

// One back end, made for one port name: what a job needs to run on it, the programmer link, and
// what a front end tells of it afterwards.
class Backend {
 public:
  virtual ~Backend() = default;

  // The link a job runs on. Its jobs answer interrupt, which must outlive the link. Nothing is
  // opened yet. A back end that drives lines makes the bit-bang link over its platform and port.
  virtual std::unique_ptr<ProgrammerLink> MakeLink(InterruptRequest& interrupt, const LinkOptions& options = {});

  // The platform whose lines the link drives, and the port it opens on it, which also gives the
  // name its messages show: the name the user gave.
  virtual Platform& LinePlatform() = 0;
  virtual PortChoice Port() const = 0;
  // The simulated chip on the end; nothing on hardware.
  virtual const ChipModel* Chip() const { return nullptr; }
  // The USB transfers the simulated FT232R took; nothing on any other back end.
  virtual std::optional<long> UsbTransfers() const { return std::nullopt; }
  // The samples a second the FT232R's stream was counted at, as measured at its open; nothing
  // on any other back end, or before an open measured it.
  virtual std::optional<double> MeasuredSampleRate() const { return std::nullopt; }
  // Where the FT232R's open asked for a faster rate than the usual (a crystal's phases) and fell
  // back to the usual one: what it asked and why it could not have it. Nothing otherwise.
  virtual std::optional<std::string> SampleRateFallback() const { return std::nullopt; }
};

// One kind of back end, as the registry lists it.
struct BackendEntry {
  const char* names;  // how a usage text names its ports: "sim", "ftdi, ftdi:SERIAL"
  bool (*recognises)(std::string_view name);
  std::unique_ptr<Backend> (*make)(const std::string& name, const BackendSettings& settings);
  // The ports of this kind the system has, found without opening any; null: none to find.
  std::vector<SerialPortInfo> (*discover)();
  // Takes a name only when no other entry does: device paths take any name with a slash.
  bool fallback = false;
};

}  // namespace drelvan
