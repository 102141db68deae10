#include "jobs/CodeMemory.h"
#include "jobs/FlashJobs.h"
#include "jobs/HexText.h"
#include "jobs/IntelHexReader.h"
#include "jobs/PortSession.h"
#include "protocol/Instructions.h"

namespace drelvan {

FlashResult RunFlashHexJob(SerialLines& lines, const PortChoice& port, ProgressLog& log,
                           FileChooser& chooser, JobObserver* observer) {
  PortSession session(lines, port, ReleaseOrder::DataResetClock);
  FlashResult result;
  const auto name = chooser.ChooseFile("*.hex");
  if (!name) {
    result.cancelled = true;
    return result;
  }
  const HexProgram program = ReadIntelHexFile(*name);
  const std::size_t total = program.DataBytes();

  session.Enter();
  lines.SetRts(true);
  lines.DelayMs(100);
  lines.SetDtr(true);
  lines.DelayMs(100);
  SendInstruction(lines, ProgrammingEnable);
  session.CheckConnection();

  result.expected.assign(CodeMemorySize, -1);
  log.ClearLog();
  for (const HexRecord& record : program.records) {
    std::uint16_t address = record.address;
    log.AddLine("");
    if (log.LineCount() > LogLineLimit) log.ClearLog();
    std::size_t row = log.LineCount();
    log.ReplaceLine(row, AddressToHex(address) + " ");
    for (std::size_t i = 1; i <= record.data.size(); ++i) {
      const std::uint8_t data = record.data[i - 1];
      WriteCodeByte(lines, address, data);
      session.CheckConnection();  // an entry in the log means the byte went out
      result.expected[address & LastCodeAddress] = data;
      ++result.bytesWritten;
      if (i == 17) {
        log.AddLine("     ");
        ++row;
      }
      log.ReplaceLine(row, log.ReadLine(row) + " " + ByteToHex(data));
      address = static_cast<std::uint16_t>(address + 1);
      if (observer) observer->ByteListed(result.bytesWritten, total);
    }
  }

  session.Finish();
  return result;
}

}  // namespace drelvan
