#include "tests/pseudoserial/PseudoSerial.h"

#include <fstream>
#include <sstream>

#include "tests/support/Command.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {

const char* PseudoSerialLibrary() { return DRELVAN_PSEUDOSERIAL_LIB; }

PortCrossing SplitAtJob(const std::vector<PortRecord>& records, std::size_t jobCalls) {
  PortCrossing crossing;
  std::vector<const PortRecord*> calls;
  for (const auto& record : records) {
    if (record.SetsALine()) calls.push_back(&record);
  }
  if (records.empty() || records.front().call != "start") {
    crossing.problem = "the records do not begin with the port's start";
    return crossing;
  }
  if (calls.size() < jobCalls) {
    crossing.problem = std::to_string(calls.size()) + " line calls crossed the port; the job alone makes " +
                       std::to_string(jobCalls);
    return crossing;
  }
  const std::size_t first = calls.size() - jobCalls;
  crossing.beforeJob = first == 0 ? records.front().levels : calls[first - 1]->levels;
  for (std::size_t i = first; i < calls.size(); ++i) crossing.jobLevels.push_back(calls[i]->levels);
  crossing.closed = records.back().call == "close" && records.back().levels == LineLevels{};
  return crossing;
}

PseudoSerialPort::PseudoSerialPort() : log_(WriteTempFile("pseudoserial-" + pty_.Name().substr(4) + ".log", "")) {}

std::string PseudoSerialPort::Environment(const std::string& refuse) const {
  // An instrumented program would insist on its sanitizer's runtime coming first.
  return "LD_PRELOAD=" + Quote(PseudoSerialLibrary()) + " DRELVAN_PSEUDOSERIAL_LOG=" + Quote(log_) +
         " DRELVAN_PSEUDOSERIAL_REFUSE=" + Quote(refuse) +
         " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"";
}

std::vector<PortRecord> PseudoSerialPort::Records() const {
  std::vector<PortRecord> records;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    PortRecord record;
    int dtr = 0, rts = 0, brk = 0;
    if (!(fields >> record.ns >> record.pty >> record.call >> dtr >> rts >> brk >> record.error)) continue;
    if (record.pty != pty_.Name()) continue;
    record.levels = LineLevels{dtr != 0, rts != 0, brk != 0};
    records.push_back(record);
  }
  return records;
}

void PseudoSerialPort::ReplayInto(ChipModel& chip) const {
  LineLevels levels;
  for (const auto& record : Records()) {
    if (record.levels == levels) continue;
    levels = record.levels;
    chip.LinesChanged(record.ns, levels);
  }
}

}  // namespace drelvan::test
