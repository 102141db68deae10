// libFuzzer target: any file handed to the image reader is either taken byte for byte (8192
// bytes at most) or refused with a message naming the file and its size.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/DrelvanError.h"
#include "jobs/ImageReader.h"
#include "jobs/MemoryArea.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/drelvan-image-fuzz-" + std::to_string(::getpid()) + ".bin";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  try {
    const auto image = drelvan::ReadImageFileFor(path, drelvan::AreaOf(drelvan::At89s8252, drelvan::Memory::Code));
    if (size > 8192 || image.size() != size || !std::equal(image.begin(), image.end(), data)) std::abort();
  } catch (const drelvan::DrelvanError& error) {
    const std::string expected = "drelvan-image-fuzz-" + std::to_string(::getpid()) + ".bin is " +
                                 std::to_string(size) + " bytes; the chip holds 8192";
    if (size <= 8192 || error.what() != expected) {
      std::fprintf(stderr, "unexpected refusal: %s\n", error.what());
      std::abort();
    }
  }
  return 0;
}
