#include "jobs/WriteWorkflow.h"

#include <string>

#include "base/InterruptedError.h"
#include "jobs/ByteWriter.h"
#include "jobs/EepromJobs.h"
#include "jobs/EraseJob.h"
#include "jobs/LinkSession.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadCheck.h"

namespace drelvan {

VerifyFailed::VerifyFailed(const VerifyResult& result) : DrelvanError(VerifyFailureText(result)), result_(result) {}

namespace {

void Erase(ProgrammerLink& link, WriteReport& report) {
  report.Begins(WriteStep::Erase);
  bool sent = false;
  try {
    RunEraseJob(link, &sent);
  } catch (const DrelvanError&) {
    // Stopped or failed after the instruction went out: the chip is blank all the same.
    if (sent) report.Erased();
    throw;
  }
  report.Erased();
}

FlashResult Write(ProgrammerLink& link, ProgressLog& log, const WriteRequest& request, WriteReport& report) {
  JobObserver* observer = report.Begins(WriteStep::Write);
  const FlashOptions options{.skipErased = request.erase, .poll = request.poll};
  switch (request.target) {
    case WriteRequest::Target::FlashHex: return RunFlashHexJob(link, log, *request.program, observer, options);
    case WriteRequest::Target::FlashBin: return RunFlashBinJob(link, log, *request.image, observer, options);
    case WriteRequest::Target::Eeprom: break;
  }
  return RunEepromWriteJob(link, log, *request.bytes, options, observer);
}

void Verify(ProgrammerLink& link, const WriteRequest& request, WriteReport& report) {
  const MemoryArea area = AreaOf(link.Chip(), request.target == WriteRequest::Target::Eeprom ? Memory::Data : Memory::Code);
  JobObserver* observer = report.Begins(WriteStep::Verify);
  VerifyResult result;
  try {
    result = RunVerifyJob(link, area, *request.bytes, observer);
  } catch (const InterruptedError& error) {
    throw InterruptedError("the write of all " + std::to_string(request.bytes->size()) +
                           " bytes is done; the verify was " + error.what());
  }
  report.Verified(result);
  if (!result.Passed()) throw VerifyFailed(result);
}

}  // namespace

FlashResult RunWriteWorkflow(ProgrammerLink& link, ProgressLog& log, const WriteRequest& request, WriteReport& report) {
  const bool flash = request.target != WriteRequest::Target::Eeprom;
  if (request.erase && !flash) {
    throw DrelvanError("the erase goes before a flash write; before an EEPROM write it would only clear the code");
  }
  // Found out before the erase, not after it.
  if (request.verify || request.poll) RequireMiso(link);
  if (request.erase) Erase(link, report);
  const FlashResult result = Write(link, log, request, report);
  report.Written(result);
  // A streamed write learns only from its answers whether each byte took, some bytes after it
  // went out; every byte is read back at the end whatever the request says.
  const bool streamed = request.poll && link.Abilities().streamsPolledWrites;
  if (request.verify || streamed) Verify(link, request, report);
  return result;
}

}  // namespace drelvan
