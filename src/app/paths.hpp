// Where the running program lives.
#pragma once

#include <filesystem>

namespace ziwei::app {

// The folder of the running executable (symbolic links resolved), or an
// empty path when the system does not say; callers then fall back to the
// current folder.
std::filesystem::path executable_dir();

}  // namespace ziwei::app
