#include "backends/ftdi/FtdiBackend.h"

#include "backends/PlatformBackend.h"
#include "port/ftdi/FtdiPlatform.h"
#include "port/ftdi/FtdiTransport.h"
#if defined(_WIN32)
#include "port/ftdi/D2xxLibrary.h"
#include "port/ftdi/D2xxTransport.h"
#endif

namespace drelvan {

namespace {

bool IsFtdiName(std::string_view name) { return name == "ftdi" || (name.rfind("ftdi:", 0) == 0 && name.size() > 5); }

// The system's own way to an FT232R.
std::unique_ptr<FtdiTransport> OpenSystemTransport(const std::string& serial) {
#if defined(_WIN32)
  return OpenD2xxTransport(serial);
#else
  return OpenLibFtdiTransport(serial);
#endif
}

std::unique_ptr<Backend> MakeFtdiBackend(const std::string& name, const BackendSettings& settings) {
  const std::string serial = name.size() > 4 ? name.substr(5) : std::string();
  // The driver sees the adapter as COM1; nothing is opened before the job opens it.
  return std::make_unique<PlatformBackend>(
      std::make_unique<FtdiPlatform>([serial] { return OpenSystemTransport(serial); }, name, settings.invert),
      PortChoice(1, name));
}

std::vector<SerialPortInfo> DiscoverFtdi() {
#if defined(_WIN32)
  return ListD2xxAdapters();
#else
  if (!HaveLibFtdi()) return {};
  return ListFt232rAdapters();
#endif
}

}  // namespace

BackendEntry FtdiEntry() { return {"ftdi, ftdi:SERIAL", &IsFtdiName, &MakeFtdiBackend, &DiscoverFtdi}; }

std::optional<std::string> FtdiUnavailable() {
#if defined(_WIN32)
  return D2xxMissing();
#else
  if (!HaveLibFtdi()) return "this build has no FT232R support (libftdi1)";
  return std::nullopt;
#endif
}

}  // namespace drelvan
