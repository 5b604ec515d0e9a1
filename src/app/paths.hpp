// Where the running program lives.
#pragma once

#include <filesystem>

namespace ziwei::app {

// The folder of the running executable (symbolic links resolved), or an
// empty path when the system does not say; callers then fall back to the
// current folder.
std::filesystem::path executable_dir();

// Creates `dir` and any missing parents, each new folder readable by its
// owner only (0700): the history and the saved login are nobody else's
// business. Folders that already exist are left as they are. True when
// `dir` is a folder afterwards; never throws.
bool make_private_dir(const std::filesystem::path& dir) noexcept;

// Creates `file` empty with mode 0600 unless it exists; true when it exists
// afterwards. Never throws.
bool make_private_file(const std::filesystem::path& file) noexcept;

}  // namespace ziwei::app
