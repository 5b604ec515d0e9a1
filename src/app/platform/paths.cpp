/*
 * Locates the program through /proc and tells an installed layout from a build tree by whether the
 * web folder exists. Also creates folders and files whose explicit modes, 0700 and 0600, give
 * group and others nothing whatever the umask is.
 */
#include "app/platform/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

// ZIWEI_BIN_TO_WEB_DIR and ZIWEI_BIN_TO_MODULE_DIR come from the build: the
// installed folders relative to bin/, the same ones the install rules use.

namespace ziwei::app {

std::filesystem::path executable_dir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : exe.parent_path();
}

namespace {
// The umask before keep_new_files_private; 022 until it is called.
mode_t g_user_umask = 022;
}  // namespace

// Call once: a second call would record 077 as the user's own umask.
void keep_new_files_private() noexcept { g_user_umask = ::umask(077); }

mode_t user_umask() noexcept { return g_user_umask; }

bool make_private_dir(const std::filesystem::path& dir) noexcept {
    try {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (fs::is_directory(dir, ec)) return true;
        std::vector<fs::path> missing;
        // Collected from the inside out and created in reverse: with only a present, a/b/c needs
        // a/b made first. The root is its own parent, which ends the walk.
        for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path()) break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            // EEXIST is tolerated because another process may have made the folder meanwhile.
            if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        return fs::is_directory(dir, ec);
    } catch (...) {
        return false;
    }
}

bool make_private_file(const std::filesystem::path& file) noexcept {
    // O_NOFOLLOW refuses a symbolic link as the last component; the answer is then whether its
    // target exists.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::error_code ec;
        return std::filesystem::exists(file, ec);
    }
    ::close(fd);
    return true;
}

std::filesystem::path installed_web_dir(const std::filesystem::path& exe_dir) {
    return (exe_dir / ZIWEI_BIN_TO_WEB_DIR).lexically_normal();
}

bool is_installed(const std::filesystem::path& exe_dir) {
    std::error_code ec;
    return !exe_dir.empty() && std::filesystem::is_directory(installed_web_dir(exe_dir), ec);
}

}  // namespace ziwei::app
