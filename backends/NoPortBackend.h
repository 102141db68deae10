#pragma once

#include <memory>

#include "backends/Backend.h"

namespace drelvan {

// A port that is never there: a window's button with nothing behind it (the demo's COM1). It has
// no name a user could give, so it is no entry of the registry.
std::unique_ptr<Backend> MakeNoPortBackend();

}  // namespace drelvan
