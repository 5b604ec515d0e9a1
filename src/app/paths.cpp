#include "app/paths.hpp"

#include <system_error>

#include "app/window/window_api.h"

// ZIWEI_BIN_TO_WEB_DIR and ZIWEI_BIN_TO_MODULE_DIR come from the build: the
// installed folders relative to bin/, the same ones the install rules use.

namespace ziwei::app {

std::filesystem::path executable_dir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : exe.parent_path();
}

std::filesystem::path installed_web_dir(const std::filesystem::path& exe_dir) {
    return (exe_dir / ZIWEI_BIN_TO_WEB_DIR).lexically_normal();
}

bool is_installed(const std::filesystem::path& exe_dir) {
    std::error_code ec;
    return !exe_dir.empty() && std::filesystem::is_directory(installed_web_dir(exe_dir), ec);
}

std::filesystem::path window_module_path(const std::filesystem::path& exe_dir) {
    if (is_installed(exe_dir))
        return (exe_dir / ZIWEI_BIN_TO_MODULE_DIR / ZIWEI_WINDOW_LIBRARY).lexically_normal();
    return exe_dir / ZIWEI_WINDOW_LIBRARY;
}

}  // namespace ziwei::app
