// libFuzzer target: any text handed to the Intel HEX reader is either accepted with a sound image
// or refused with a message that names a line. Crashes, hangs, leaks and undefined behaviour are
// caught by the fuzzer and the sanitizers.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/DrelvanError.h"
#include "jobs/HexText.h"
#include "jobs/IntelHexReader.h"
#include "jobs/MemoryArea.h"
#include "tests/support/HexRecords.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "hex reader broke its promise: %s\n", what);
  std::abort();
}

// The records written out again as clean Intel HEX.
std::string Reencode(const drelvan::HexProgram& program) {
  std::string text;
  for (const auto& record : program.records) {
    text += drelvan::test::Record(record.address, record.endOfFile ? 1 : 0, record.data) + "\n";
  }
  return text;
}

// "fuzz.hex, line 12: ..." and nothing else.
bool NamesALine(const std::string& message) {
  const std::string head = "fuzz.hex, line ";
  if (message.compare(0, head.size(), head) != 0) return false;
  std::size_t i = head.size();
  const std::size_t digits = i;
  while (i < message.size() && message[i] >= '0' && message[i] <= '9') ++i;
  return i > digits && message[digits] != '0' && message.compare(i, 2, ": ") == 0 && message.size() > i + 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  drelvan::HexProgram program;
  try {
    program = drelvan::ParseIntelHex(text, "fuzz.hex", drelvan::AreaOf(drelvan::At89s8252, drelvan::Memory::Code));
  } catch (const drelvan::DrelvanError& error) {
    if (!NamesALine(error.what())) Broken(error.what());
    return 0;
  }
  // Accepted: ends with its end record, every byte inside the chip, no address given two values.
  if (program.records.empty() || !program.records.back().endOfFile) Broken("no end record last");
  int seen[8192];
  std::fill(std::begin(seen), std::end(seen), -1);
  for (std::size_t i = 0; i < program.records.size(); ++i) {
    const auto& record = program.records[i];
    if (record.endOfFile != (i + 1 == program.records.size())) Broken("end record inside the file");
    if (!record.endOfFile && (record.address + record.data.size() > 8192 || record.address > 0x1FFF)) {
      Broken("byte outside 0000-1FFF");
    }
    for (std::size_t k = 0; k < record.data.size(); ++k) {
      int& slot = seen[record.address + k];
      if (slot >= 0 && slot != record.data[k]) Broken("one address, two values");
      slot = record.data[k];
    }
  }
  // The same records, written out cleanly, read back the same.
  const drelvan::HexProgram again = drelvan::ParseIntelHex(Reencode(program), "fuzz.hex",
                                                           drelvan::AreaOf(drelvan::At89s8252, drelvan::Memory::Code));
  if (again.records.size() != program.records.size()) Broken("re-read differs");
  for (std::size_t i = 0; i < again.records.size(); ++i) {
    if (again.records[i].address != program.records[i].address || again.records[i].data != program.records[i].data) {
      Broken("re-read differs");
    }
  }
  return 0;
}
