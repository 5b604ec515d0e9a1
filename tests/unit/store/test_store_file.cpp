// The database file changed behind the store's back while the program runs:
// removed, emptied, or replaced by another file. The next operation finds
// the file it is given, lays the schema in it when it needs one, and goes on.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/store/store.hpp"
#include "unit/store/store_fixture.hpp"

namespace store = ziwei::app::store;
using namespace store_test;

namespace {

int mode_of(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 0777);
}

struct Change {
    const char* label;
    std::function<void(const fs::path&)> apply;
    bool keeps_a_row = false;       // the file put in its place holds one
    bool store_makes_file = false;  // the store creates the file anew
};

}  // namespace

using StoreFile = StoreTest;

TEST_F(StoreFile, AFileRemovedEmptiedOrReplacedIsTakenAsItNowIs) {
    const Change changes[] = {
        {"removed", [](const fs::path& db) { fs::remove(db); }, false, true},
        {"emptied", [](const fs::path& db) { fs::resize_file(db, 0); }},
        {"replaced by an empty file",
         [](const fs::path& db) {
             fs::remove(db);
             std::ofstream{db};
         }},
        // A copy from an older version: no category, client_id or city column.
        {"replaced by an older database",
         [](const fs::path& db) {
             fs::remove(db);
             SQLite::Database old(db.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
             std::string table = "CREATE TABLE charts (id INTEGER PRIMARY KEY AUTOINCREMENT";
             for (const char* column :
                  {"created_at",  "updated_at", "name",       "gender",     "calendar",   "birth_date", "birth_time",
                   "school",      "signature",  "solar_text", "solar_time", "lunar_text", "hour_zhi",   "zi_kind",
                   "ming_branch", "year_gz",    "month_gz",   "day_gz",     "hour_gz",    "chart_json"})
                 table += std::string(", ") + column + " TEXT NOT NULL DEFAULT ''";
             old.exec(table + ", leap INTEGER NOT NULL DEFAULT 0, longitude REAL NOT NULL DEFAULT 120, ju INTEGER)");
             old.exec(
                 "INSERT INTO charts (created_at, updated_at, name, chart_json) "
                 "VALUES ('2020-01-02 03:04:05', '2020-01-02 03:04:05', '旧甲', '{}')");
         },
         true},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.label);
        save("甲", "1980-01-01", "家人");
        ASSERT_EQ(store::count_charts(), 1);
        change.apply(db_file());
        EXPECT_EQ(store::count_charts(), change.keeps_a_row ? 1 : 0);
        const std::int64_t id = save("乙", "1980-01-02", "同学");
        ASSERT_TRUE(store::get_chart(id).has_value());
        EXPECT_EQ(store::get_chart(id)->name, "乙");
        EXPECT_EQ(store::list_charts().size(), change.keeps_a_row ? 2u : 1u);
        EXPECT_THAT(store::list_categories(), ::testing::Contains(store::CategoryCount{"同学", 1}));
        if (change.store_makes_file) {
            EXPECT_EQ(mode_of(db_file()), 0600) << std::oct << mode_of(db_file());
        }
        fs::remove(db_file());
    }
}
