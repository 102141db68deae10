// The suites' main: GoogleTest, with each test's temporary folder removed once the test ends.
#include <gtest/gtest.h>

#include "tests/support/TestMain.h"

namespace drelvan::test {

namespace {

class TempFolderCleaner : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { RemoveTempFolder(); }
};

}  // namespace

void RemoveTempFoldersAfterEachTest() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TempFolderCleaner);
}

}  // namespace drelvan::test

#ifndef DRELVAN_OWN_TEST_MAIN
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  drelvan::test::RemoveTempFoldersAfterEachTest();
  return RUN_ALL_TESTS();
}
#endif
