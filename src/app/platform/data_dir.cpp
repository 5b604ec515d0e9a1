#include "app/platform/data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/platform/paths.hpp"
#include "app/platform/user_data_dir.hpp"

namespace ziwei::app {

namespace fs = std::filesystem;

namespace {

std::mutex g_lock;
std::optional<fs::path> g_data_dir;

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

fs::path home_dir() {
    if (auto home = env_text("HOME")) return *home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr && found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

}  // namespace

bool usable_data_dir(const fs::path& dir) noexcept {
    try {
        std::error_code ec;
        return make_private_dir(dir) && fs::is_directory(dir, ec) && ::access(dir.c_str(), W_OK | X_OK) == 0;
    } catch (...) {
        return false;
    }
}

fs::path data_dir_for(const fs::path& exe_dir) {
    std::error_code ec;
    if (auto named = env_text("ZIWEI_DATA_DIR")) {
        fs::path dir = fs::absolute(fs::path(*named), ec);
        if (ec) dir = fs::path(*named);
        usable_data_dir(dir);  // creates it; a failure shows when a file in it opens
        return dir;
    }
    // A build tree, or a portable folder, keeps its data beside the
    // executable when it can; an installed program never does.
    if (!is_installed(exe_dir) || fs::exists(exe_dir / PORTABLE_MARKER, ec)) {
        fs::path preferred = exe_dir / "data";
        if (usable_data_dir(preferred)) return preferred;
    }
    fs::path fallback = user_data_dir(home_dir());
    usable_data_dir(fallback);  // creates it private, as the preferred one
    return fallback;
}

fs::path data_dir() {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_data_dir) return *g_data_dir;
    }
    fs::path dir;
    try {
        dir = data_dir_for(executable_dir());  // outside the lock: it touches the file system
    } catch (...) {
        dir = fs::path(".");
    }
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_data_dir) g_data_dir = std::move(dir);
    return *g_data_dir;
}

void use_data_dir(const fs::path& dir) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_data_dir = dir;
}

}  // namespace ziwei::app
