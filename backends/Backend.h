#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/PortChoice.h"
#include "port/FtdiPlatform.h"
#include "port/Platform.h"
#include "port/PortList.h"
#include "sim/ChipModel.h"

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
  // The simulated back ends.
  bool virtualClock = false;  // sim: waits take no real time
  long lineChangeNs = 0;      // sim: what each line change costs, as through a USB adapter
  SimFault fault;
  // The chip's own settings (its memory, its write cycle, stuck bytes), before any job runs.
  std::function<void(ChipModel&)> setUpChip;
};

// One back end, made for one port name: what a job needs to run on it. Today that is the
// Platform a SerialLines drives and the port a job opens on it; the link that is to take the
// platform's place comes from here too, so the front ends do not change when it does.
class Backend {
 public:
  virtual ~Backend() = default;

  virtual Platform& LinePlatform() = 0;
  // The port a job opens on the platform, which also gives the name its messages show: the
  // name the user gave.
  virtual PortChoice Port() const = 0;
  // The simulated chip on the end; nothing on hardware.
  virtual const ChipModel* Chip() const { return nullptr; }
  // The USB transfers the simulated FT232R took; nothing on any other back end.
  virtual std::optional<long> UsbTransfers() const { return std::nullopt; }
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
