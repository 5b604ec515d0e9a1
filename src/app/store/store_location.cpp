// Where the store keeps its file: charts.db in the data folder.
#include <mutex>
#include <optional>

#include "app/platform/data_dir.hpp"
#include "app/store/store_db.hpp"

namespace ziwei::app::store {

namespace fs = std::filesystem;

namespace {

// The chosen file has its own small lock so that reading it never needs the
// module lock (db_path() is called while that lock is held).
std::mutex g_path_lock;
std::optional<fs::path> g_db_path;

}  // namespace

namespace detail {

fs::path db_path() {
    {
        std::lock_guard<std::mutex> lock(g_path_lock);
        if (g_db_path) return *g_db_path;
    }
    return data_dir() / DB_NAME;
}

void use_database(const fs::path& db_file) {
    std::lock_guard<std::mutex> lock(module_lock());
    std::lock_guard<std::mutex> path_lock(g_path_lock);
    g_db_path = db_file;
    forget_schema();
}

}  // namespace detail

}  // namespace ziwei::app::store
