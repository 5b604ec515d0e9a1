// Where the store keeps its file: the data directory and charts.db in it.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "app/paths.hpp"
#include "app/store_db.hpp"
#include "app/user_data_dir.hpp"

namespace ziwei::app::store {

namespace fs = std::filesystem;

namespace {

// The cached path has its own small lock so that reading it never needs the
// module lock (db_path() is called while that lock is held).
std::mutex g_path_lock;
std::optional<fs::path> g_db_path;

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
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

}  // namespace

bool write_probe(const fs::path& dir) noexcept {
    try {
        std::error_code ec;
        if (!make_private_dir(dir)) return false;
        const fs::path probe = dir / ".write_probe";
        {
            std::ofstream out(probe, std::ios::binary | std::ios::trunc);
            if (!out) return false;
            out << '1';
            out.close();
            if (!out) {
                fs::remove(probe, ec);
                return false;
            }
        }
        return fs::remove(probe, ec) && !ec;
    } catch (...) {
        return false;
    }
}

fs::path data_dir_for(const fs::path& exe_dir) {
    std::error_code ec;
    if (auto named = env_text("ZIWEI_DATA_DIR")) {
        fs::path dir = fs::absolute(fs::path(*named), ec);
        if (ec) dir = fs::path(*named);
        write_probe(dir);  // creates it; a failure shows when the database opens
        return dir;
    }
    // A build tree, or a portable folder, keeps its data beside the
    // executable when it can; an installed program never does.
    if (!is_installed(exe_dir) || fs::exists(exe_dir / PORTABLE_MARKER, ec)) {
        const fs::path preferred = exe_dir / "data";
        if (write_probe(preferred)) return preferred;
    }
    fs::path fallback;
    if (auto local = env_text("LOCALAPPDATA"))
        fallback = fs::path(*local) / USER_DATA_FOLDER;
    else if (auto roaming = env_text("APPDATA"))
        fallback = fs::path(*roaming) / USER_DATA_FOLDER;
    else
        fallback = user_data_dir(home_dir());
    write_probe(fallback);  // creates it private, as the preferred one
    return fallback;
}

fs::path resolve_db_path() {
    try {
        return data_dir_for(executable_dir()) / "charts.db";
    } catch (...) {
        return fs::path("charts.db");
    }
}

fs::path db_path() {
    {
        std::lock_guard<std::mutex> lock(g_path_lock);
        if (g_db_path) return *g_db_path;
    }
    fs::path path = resolve_db_path();  // outside the lock: it touches the file system
    std::lock_guard<std::mutex> lock(g_path_lock);
    if (!g_db_path) g_db_path = path;
    return *g_db_path;
}

void use_database(const fs::path& db_file) {
    std::lock_guard<std::mutex> lock(detail::module_lock());
    std::lock_guard<std::mutex> path_lock(g_path_lock);
    g_db_path = db_file;
    detail::forget_schema();
}

}  // namespace ziwei::app::store
