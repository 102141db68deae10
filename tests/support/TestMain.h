#pragma once

#include "tests/support/TempFiles.h"

namespace drelvan::test {

// Installs the listener that empties the temporary folder after every test (for a suite with a
// main of its own; the shared main does it itself).
void RemoveTempFoldersAfterEachTest();

}  // namespace drelvan::test
