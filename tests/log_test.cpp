/*
 * Runs the shared log contract against TextLines, handing it a factory for fresh instances.
 */
#include <gtest/gtest.h>

#include "log/TextLines.h"
#include "tests/support/LogContract.h"

namespace drelvan::test {
namespace {

TEST(ProgressLog, ContractOnPlainTextLines) {
  RunLogContract([] { return std::make_unique<TextLines>(); });
}

}  // namespace
}  // namespace drelvan::test
