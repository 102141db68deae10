#pragma once

#include <string>

namespace drelvan::test {

// A file in the test's own temporary folder. The folder and everything in it are removed when
// the test ends (tests/support/TestMain.cpp) and at the latest when the process exits.
std::string WriteTempFile(const std::string& name, const std::string& content);
// The folder itself, made on first use.
std::string TempFolder();
// Removes the folder and what it holds; the next file starts a new one.
void RemoveTempFolder();

}  // namespace drelvan::test
