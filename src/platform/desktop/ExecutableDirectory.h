#pragma once

#include <filesystem>

namespace kxo {

// The directory of the running executable, where its assets lie beside it; the current
// directory when the executable's path cannot be read.
std::filesystem::path executableDirectory();

} // namespace kxo
