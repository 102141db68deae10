#pragma once

#include <cstdint>
#include <vector>

#include "base/DrelvanError.h"
#include "jobs/AddressedBytes.h"
#include "jobs/FlashJobs.h"
#include "jobs/JobHooks.h"
#include "jobs/ReadJobs.h"
#include "log/ProgressLog.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

struct HexProgram;  // jobs/IntelHexReader.h

// A write from a file, with what may come before and after it: the erase, the write (polled or
// with the fixed waits), the verify of every byte written. Each step is a job of its own, with
// its own entry and release.
enum class WriteStep { Erase, Write, Verify };

struct WriteRequest {
  enum class Target { FlashHex, FlashBin, Eeprom } target = Target::FlashHex;
  // The file's bytes, read and checked whole: the program for flash hex, the image for flash bin;
  // and for every target, each byte by address, which the EEPROM write writes and the verify
  // compares.
  const HexProgram* program = nullptr;
  const std::vector<std::uint8_t>* image = nullptr;
  const AddressedBytes* bytes = nullptr;
  bool erase = false;  // flash only: erase first, and send no FF
  bool poll = false;
  bool verify = false;
};

// What a front end hears of the steps, to say them in its own words and show their progress.
class WriteReport {
 public:
  virtual ~WriteReport() = default;
  // A step begins; what it gives hears of each of the step's bytes (nothing: no one).
  virtual JobObserver* Begins(WriteStep step) = 0;
  // Chip Erase went out whole: the chip and its EEPROM are blank, however the run ends after it.
  virtual void Erased() {}
  // The write is done.
  virtual void Written(const FlashResult& /*result*/) {}
  // The verify has compared every byte; a verify that failed then ends the run with VerifyFailed.
  virtual void Verified(const VerifyResult& /*result*/) {}
};

// A verify that found bytes that differ from the file. Its text lists them (VerifyFailureText).
class VerifyFailed : public DrelvanError {
 public:
  explicit VerifyFailed(const VerifyResult& result);
  const VerifyResult& Result() const { return result_; }

 private:
  VerifyResult result_;
};

// Runs the steps the request asks for, in order, each on the link; a polled write on a link that
// streams its polled writes is always verified. Throws as the jobs do, and
// VerifyFailed; a verify that is interrupted says that the write itself was done. The listing of
// the write goes into log.
FlashResult RunWriteWorkflow(ProgrammerLink& link, ProgressLog& log, const WriteRequest& request, WriteReport& report);

}  // namespace drelvan
