#pragma once

#include <string>
#include <utility>

#include "base/DrelvanError.h"

namespace drelvan::test {

// Runs work and returns the text of the DrelvanError it raised; empty when it raised none.
template <class Work>
std::string ErrorText(Work&& work) {
  try {
    std::forward<Work>(work)();
  } catch (const DrelvanError& error) {
    return error.what();
  }
  return {};
}

}  // namespace drelvan::test
