#include "cli/BridgeInstall.h"

#include <cstdio>
#include <filesystem>

#include "base/DrelvanError.h"
#if defined(_WIN32)
#include <windows.h>

#include "base/Utf16.h"
#endif
#include "jobs/AddressedBytes.h"
#include "jobs/IntelHexReader.h"
#include "links/bridge/BootloaderInstall.h"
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

std::vector<std::uint8_t> Image(const std::string& path) {
  const HexProgram program = ReadIntelHexFile(path);
  std::vector<std::uint8_t> image;
  for (const AddressedByte& byte : ProgramBytes(program)) {
    if (image.size() <= byte.address) image.resize(byte.address + 1u, 0xFF);
    image[byte.address] = byte.value;
  }
  return image;
}

}  // namespace

int InstallBridgeFirmware(const CliOptions& options) {
  const std::string port = options.portName.kind == PortName::Kind::Bridge ? options.portName.bridgePort : options.port;
  const std::string file = options.firmware.empty() ? FirmwareFile() : options.firmware;
  const std::vector<std::uint8_t> image = Image(file);
  const std::unique_ptr<SerialBytes> bytes = MakeSystemSerialBytes();
  const BootloaderInstall done = InstallThroughBootloader(
      *bytes, SerialBytesDevice(port), port, image, [&](const std::string& step) {
        if (!options.quiet) std::printf("%s: %s\n", port.c_str(), step.c_str());
      });
  std::printf("installed %s on %s through its bootloader at %ld baud: %zu bytes, verified\n", file.c_str(),
              port.c_str(), done.baud, done.bytes);
  return 0;
}

}  // namespace drelvan::cli
