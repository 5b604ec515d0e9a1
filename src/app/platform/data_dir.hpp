// The data folder: where the history (charts.db) and the cloud account's
// files (cloud.ini, auth.json) live. It is chosen once per process and the
// store and the cloud client both take it from here.
#pragma once

#include <filesystem>

namespace ziwei::app {

// A file of this name beside the executable marks a portable folder: an
// installed program that keeps its data beside itself, like a build tree.
inline constexpr const char* PORTABLE_MARKER = "ziwei.portable";

// Creates `dir` (with its parents, new ones owner-only) and tells whether
// this process may write into it. Writes no file; never throws.
bool usable_data_dir(const std::filesystem::path& dir) noexcept;

// The data folder for an executable living in `exe_dir`:
// ZIWEI_DATA_DIR when set and non-empty (tests, a folder of the user's
// choosing); else, for a build tree or a portable folder (not for an
// installed program, see is_installed), `exe_dir`/data when it is usable;
// else the per-user data folder (user_data_dir: ~/.local/share/紫微斗数,
// taking over an older ~/紫微斗数). The folder is created owner-only when
// it can be; a failure shows when a file in it is opened.
std::filesystem::path data_dir_for(const std::filesystem::path& exe_dir);

// data_dir_for the running executable, chosen on the first call and the
// same for the rest of the process. Never throws (the current folder when
// nothing else can be had).
std::filesystem::path data_dir();

// Makes data_dir() answer `dir` from now on. For tests and tools only.
void use_data_dir(const std::filesystem::path& dir);

}  // namespace ziwei::app
