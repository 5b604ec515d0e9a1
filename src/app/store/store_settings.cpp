// Settings: the page's choices kept between runs of the program, one row per
// key in a table of their own, so that the charts table and its indexes stay
// as they were.
#include "app/store/store_db.hpp"

namespace ziwei::app::store {

using namespace detail;

namespace {

Settings read_all(SQLite::Database& db) {
    Settings out;
    SQLite::Statement q(db, "SELECT key, value FROM settings ORDER BY key");
    while (q.executeStep()) out.emplace(q.getColumn(0).getString(), q.getColumn(1).getString());
    return out;
}

}  // namespace

Settings get_settings() {
    return operation(Access::read, [](SQLite::Database& db) { return read_all(db); });
}

Settings put_settings(const std::map<std::string, std::optional<std::string>>& changes) {
    return operation(Access::write, [&](SQLite::Database& db) {
        SQLite::Statement set(db,
                              "INSERT INTO settings (key, value) VALUES (?, ?) "
                              "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        SQLite::Statement remove(db, "DELETE FROM settings WHERE key = ?");
        for (const auto& [key, value] : changes) {
            SQLite::Statement& q = value ? set : remove;
            q.bind(1, key);
            if (value) q.bind(2, *value);
            q.exec();
            q.reset();
            q.clearBindings();
        }
        return read_all(db);
    });
}

}  // namespace ziwei::app::store
