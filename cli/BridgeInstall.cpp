#include "cli/BridgeInstall.h"

#include <cstdio>
#include <filesystem>

#include "base/DrelvanError.h"
#include "jobs/AddressedBytes.h"
#include "jobs/IntelHexReader.h"
#include "links/bridge/BootloaderInstall.h"
#include "port/serial/SerialBytes.h"

namespace drelvan::cli {

namespace {

// Where the packages put the firmware, and where this build made it.
std::string FirmwareFile() {
  for (const char* path : {DRELVAN_INSTALLED_FIRMWARE, DRELVAN_BUILT_FIRMWARE}) {
    std::error_code error;
    if (std::filesystem::exists(path, error)) return path;
  }
  throw DrelvanError(std::string("the bridge firmware is not here: neither ") + DRELVAN_INSTALLED_FIRMWARE + " nor " +
                     DRELVAN_BUILT_FIRMWARE);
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
