#pragma once

// The progress log's contract, run against every storage the log can live in: the same five
// operations must give the same lines on a plain list and in the window's text view.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "log/ProgressLog.h"

namespace drelvan::test {

struct LogContractCase {
  const char* name;
  std::function<void(ProgressLog&)> act;
  std::vector<std::string> rows;  // every row of the storage afterwards, the uncounted one too
  std::size_t lineCount;
};

inline std::vector<LogContractCase> LogContractCases() {
  const auto fresh = [](ProgressLog& log) {
    log.ClearLog();
    log.AddLine("Download ...");
    for (int i = 0; i < 147; ++i) log.AddLine("");
  };
  std::vector<std::string> freshRows(149);
  freshRows[0] = "Download ...";
  std::vector<std::string> statusRows = freshRows;
  statusRows[1] = "COM1 geöffnet";
  const auto twoLines = [](ProgressLog& log) {  // "a", "b": the last line is not empty
    log.ClearLog();
    log.ReplaceLine(0, "a");
    log.AddLine("b");
  };
  const auto lineAndEmpty = [](ProgressLog& log) {  // "a", "": one counted line
    log.ClearLog();
    log.AddLine("a");
  };
  const auto cleared = [](ProgressLog& log) { log.ClearLog(); };
  const auto clearedAndEmpty = [](ProgressLog& log) {
    log.ClearLog();
    log.AddLine("");
  };
  return {
      {"fresh log", fresh, freshRows, 148},
      {"fresh log, status text", [=](ProgressLog& log) { fresh(log); log.ReplaceLine(1, "COM1 geöffnet"); },
       statusRows, 148},
      {"cleared", cleared, {""}, 0},
      // A clear empties line 0 as well, whatever it held.
      {"fresh log, cleared", [=](ProgressLog& log) { fresh(log); log.ClearLog(); }, {""}, 0},
      {"cleared, line 0 replaced", [=](ProgressLog& log) { cleared(log); log.ReplaceLine(0, "x"); }, {"x"}, 1},
      {"cleared, line 1 replaced", [=](ProgressLog& log) { cleared(log); log.ReplaceLine(1, "x"); }, {""}, 0},
      {"cleared, empty line added", clearedAndEmpty, {"", ""}, 1},
      {"cleared, empty added, line 1 replaced",
       [=](ProgressLog& log) { clearedAndEmpty(log); log.ReplaceLine(1, "t"); }, {"", "t"}, 2},
      {"cleared, empty added, line 0 replaced",
       [=](ProgressLog& log) { clearedAndEmpty(log); log.ReplaceLine(0, "t"); }, {"t", ""}, 1},
      {"two lines", twoLines, {"a", "b"}, 2},
      {"two lines, empty added", [=](ProgressLog& log) { twoLines(log); log.AddLine(""); }, {"a", "b", ""}, 2},
      {"two lines, text added", [=](ProgressLog& log) { twoLines(log); log.AddLine("c"); }, {"a", "b", "c"}, 3},
      {"line and empty", lineAndEmpty, {"a", ""}, 1},
      {"line and empty, empty added", [=](ProgressLog& log) { lineAndEmpty(log); log.AddLine(""); },
       {"a", "", ""}, 2},
      {"line and empty, text added", [=](ProgressLog& log) { lineAndEmpty(log); log.AddLine("c"); },
       {"a", "c", ""}, 2},
      {"uncounted last line replaced", [=](ProgressLog& log) { lineAndEmpty(log); log.ReplaceLine(1, "z"); },
       {"a", "z"}, 2},
  };
}

// Runs the contract on fresh storages made by make().
inline void RunLogContract(const std::function<std::unique_ptr<LogStorage>()>& make) {
  for (const auto& c : LogContractCases()) {
    const auto storage = make();
    ProgressLog log(*storage);
    c.act(log);
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < storage->RowCount(); ++i) rows.push_back(storage->RowText(i));
    EXPECT_EQ(rows, c.rows) << c.name;
    EXPECT_EQ(log.LineCount(), c.lineCount) << c.name;
  }

  // Reading: missing lines read as empty, long lines are cut at 4096 characters, not bytes.
  const auto storage = make();
  ProgressLog log(*storage);
  log.ClearLog();
  EXPECT_EQ(log.ReadLine(0), "");
  EXPECT_EQ(log.ReadLine(5), "");
  std::string umlauts;
  for (int i = 0; i < 5000; ++i) umlauts += "ö";
  log.ReplaceLine(0, umlauts);
  EXPECT_EQ(log.ReadLine(0), umlauts.substr(0, 2 * 4096));
  log.AddLine("COM2 nicht bereit");
  EXPECT_EQ(log.ReadLine(1), "COM2 nicht bereit");
}

}  // namespace drelvan::test
