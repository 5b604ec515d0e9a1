// Where the running program lives, and where its parts lie.
//
// An installed program follows the usual Linux layout under any prefix
// (/usr, /usr/local, ~/.local, …): bin/ziwei, lib/ziwei/libziwei-window.so,
// share/ziwei/web/. A build tree (or an unpacked folder) keeps everything
// beside the executable instead.
#pragma once

#include <sys/types.h>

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

// Every file and folder the process creates from now on is its user's alone
// (umask 077), whoever creates it: the store, SQLite's journals, the window.
// Called first thing in main.
void keep_new_files_private() noexcept;

// The umask the process was started with, for programs it starts on the
// user's behalf (the browser), which must not inherit the private one.
mode_t user_umask() noexcept;

// The page folder of a program installed with its executable in `exe_dir`:
// <prefix>/share/ziwei/web.
std::filesystem::path installed_web_dir(const std::filesystem::path& exe_dir);

// True when `exe_dir` is the bin/ folder of an installed program, that is
// when installed_web_dir(exe_dir) exists. A build tree is not installed.
bool is_installed(const std::filesystem::path& exe_dir);

}  // namespace ziwei::app
