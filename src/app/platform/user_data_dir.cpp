#include "app/platform/user_data_dir.hpp"

#include <cstdlib>
#include <system_error>

#include "app/platform/paths.hpp"

namespace ziwei::app {

namespace fs = std::filesystem;

namespace {

// A folder that does not exist, or exists with nothing in it.
bool is_vacant(const fs::path& dir) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(dir, ec))) return true;
    return fs::is_directory(dir, ec) && fs::is_empty(dir, ec) && !ec;
}

bool has_content(const fs::path& dir) {
    std::error_code ec;
    return fs::is_directory(dir, ec) && !fs::is_empty(dir, ec) && !ec;
}

}  // namespace

fs::path xdg_data_home(const fs::path& home) {
    // The base-directory rules say a relative value is invalid and ignored.
    const char* value = std::getenv("XDG_DATA_HOME");
    if (value != nullptr && *value != '\0' && fs::path(value).is_absolute()) return value;
    return home / ".local" / "share";
}

fs::path user_data_dir(const fs::path& home) {
    fs::path target = xdg_data_home(home) / USER_DATA_FOLDER;
    fs::path legacy = home / USER_DATA_FOLDER;
    try {
        std::error_code ec;
        if (home.empty() || !fs::is_directory(legacy, ec) || !is_vacant(target)) return target;
        ziwei::app::make_private_dir(target.parent_path());
        // One rename: the whole history arrives at once or not at all. An
        // empty folder in its place is replaced.
        fs::rename(legacy, target, ec);
        if (!ec) return target;
        // Another copy of the program may have moved it a moment ago.
        if (has_content(target) || !fs::is_directory(legacy, ec)) return target;
        return legacy;
    } catch (...) {
        std::error_code ec;
        return fs::is_directory(legacy, ec) ? legacy : target;
    }
}

}  // namespace ziwei::app
