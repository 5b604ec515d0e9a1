// The store's schema and its migration, run before the first operation and
// again whenever the file is not as the last operation left it, with the
// process-wide state every operation shares.
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <set>

#include <uuid/uuid.h>

#include "app/platform/paths.hpp"
#include "app/store/store_db.hpp"
#include "app/util/local_time.hpp"
#include "base/error.hpp"

namespace ziwei::app::store {

namespace {

// Base schema. `client_id` is deliberately absent: the column migration adds
// it, so new and old databases get it the same way.
constexpr const char* SCHEMA = R"SQL(
CREATE TABLE IF NOT EXISTS charts (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at  TEXT NOT NULL,
    updated_at  TEXT NOT NULL,
    name        TEXT NOT NULL DEFAULT '',
    category    TEXT NOT NULL DEFAULT '',
    gender      TEXT NOT NULL DEFAULT 'male',
    calendar    TEXT NOT NULL DEFAULT 'solar',
    birth_date  TEXT NOT NULL DEFAULT '',
    birth_time  TEXT NOT NULL DEFAULT '',
    leap        INTEGER NOT NULL DEFAULT 0,
    longitude   REAL NOT NULL DEFAULT 120,
    city        TEXT NOT NULL DEFAULT '',
    school      TEXT NOT NULL DEFAULT 'hengyao',
    signature   TEXT NOT NULL DEFAULT '',
    solar_text  TEXT NOT NULL DEFAULT '',
    solar_time  TEXT NOT NULL DEFAULT '',
    lunar_text  TEXT NOT NULL DEFAULT '',
    hour_zhi    TEXT NOT NULL DEFAULT '',
    zi_kind     TEXT NOT NULL DEFAULT '',
    ming_branch TEXT NOT NULL DEFAULT '',
    ju          INTEGER,
    year_gz     TEXT NOT NULL DEFAULT '',
    month_gz    TEXT NOT NULL DEFAULT '',
    day_gz      TEXT NOT NULL DEFAULT '',
    hour_gz     TEXT NOT NULL DEFAULT '',
    chart_json  TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_charts_sig ON charts(signature);
CREATE INDEX IF NOT EXISTS idx_charts_name ON charts(name);
CREATE TABLE IF NOT EXISTS categories (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    name        TEXT NOT NULL UNIQUE,
    created_at  TEXT NOT NULL,
    updated_at  TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS chart_notes (
    record_id   INTEGER PRIMARY KEY REFERENCES charts(id) ON DELETE CASCADE,
    note        TEXT NOT NULL,
    updated_at  TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
    key         TEXT PRIMARY KEY,
    value       TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS chart_pairs (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    a_id        INTEGER NOT NULL,
    b_id        INTEGER NOT NULL,
    note        TEXT NOT NULL DEFAULT '',
    created_at  TEXT NOT NULL,
    updated_at  TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_pairs_a ON chart_pairs(a_id);
CREATE INDEX IF NOT EXISTS idx_pairs_b ON chart_pairs(b_id);
CREATE TABLE IF NOT EXISTS user_patterns (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    name        TEXT NOT NULL UNIQUE,
    query       TEXT NOT NULL
);
)SQL";

struct Migration {
    const char* column;
    const char* statement;
};

// Columns that older databases lack, added in this order.
constexpr std::array<Migration, 3> MIGRATIONS = {{
    {"category", "ALTER TABLE charts ADD COLUMN category TEXT NOT NULL DEFAULT ''"},
    {"client_id", "ALTER TABLE charts ADD COLUMN client_id TEXT NOT NULL DEFAULT ''"},
    {"city", "ALTER TABLE charts ADD COLUMN city TEXT NOT NULL DEFAULT ''"},
}};

// Indexes on migrated columns can only be made once the migration ran.
constexpr const char* LATE_SCHEMA = R"SQL(
CREATE INDEX IF NOT EXISTS idx_charts_client ON charts(client_id);
)SQL";

// The database file as this process last left it: which file, its size and
// its time of change; absent before the first operation, after another file
// was chosen, and when it was missing or empty (a file SQLite would take
// for a new database). Guarded by the module lock.
struct FileState {
    dev_t dev;
    ino_t ino;
    off_t size;
    std::int64_t mtime_s;
    std::int64_t mtime_ns;
    friend bool operator==(const FileState&, const FileState&) = default;
};
std::optional<FileState> g_left;

std::optional<FileState> file_state(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || st.st_size == 0) return std::nullopt;
    return FileState{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

std::set<std::string> column_names(SQLite::Database& db) {
    std::set<std::string> names;
    SQLite::Statement q(db, "PRAGMA table_info(charts)");
    while (q.executeStep()) names.insert(q.getColumn("name").getString());
    return names;
}

// What laying the schema and the migration would leave in a file.
constexpr std::array<const char*, 5> TABLES = {"charts", "categories", "chart_notes", "settings", "chart_pairs"};
constexpr std::array<const char*, 5> INDEXES = {"idx_charts_sig", "idx_charts_name", "idx_charts_client", "idx_pairs_a",
                                                "idx_pairs_b"};

// True when the file already holds all that ensure_schema would make and
// nothing it would clean up or register: it is then left unwritten, so a
// history on a read-only disk or folder can still be read and exported.
// Read in a connection of its own that cannot write.
bool schema_is_current(const std::filesystem::path& file) {
    try {
        SQLite::Database db(file.string(), SQLite::OPEN_READONLY, detail::BUSY_TIMEOUT_MS);
        std::set<std::string> names;
        {
            SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type IN ('table', 'index')");
            while (q.executeStep()) names.insert(q.getColumn(0).getString());
        }
        for (const char* t : TABLES)
            if (!names.count(t)) return false;
        for (const char* i : INDEXES)
            if (!names.count(i)) return false;
        const auto columns = column_names(db);
        for (const auto& m : MIGRATIONS)
            if (!columns.count(m.column)) return false;
        if (!detail::list_indexes_laid(db)) return false;
        const auto exists = [&db](const char* sql) {
            SQLite::Statement q(db, sql);
            return q.executeStep();
        };
        if (exists("SELECT 1 FROM chart_notes WHERE record_id NOT IN (SELECT id FROM charts) LIMIT 1")) return false;
        // A category that a chart uses and the dictionary lacks (as
        // sync_categories would enter it: trimmed).
        std::set<std::string> dictionary;
        {
            SQLite::Statement q(db, "SELECT name FROM categories");
            while (q.executeStep()) dictionary.insert(q.getColumn(0).getString());
        }
        SQLite::Statement used(db, "SELECT DISTINCT category FROM charts WHERE category <> ''");
        while (used.executeStep()) {
            const std::string name = detail::category_name(used.getColumn(0).getString());
            if (!name.empty() && !dictionary.count(name)) return false;
        }
        return true;
    } catch (const SQLite::Exception&) {
        return false;  // the writing check says what is wrong
    }
}

}  // namespace

namespace detail {

namespace {
// The store's file, schema checked, for reading only. Called with the module lock held.
SQLite::Database open_checked() {
    ensure_schema();
    return SQLite::Database(db_path().string(), SQLite::OPEN_READONLY, BUSY_TIMEOUT_MS);
}
}  // namespace

SnapshotGate& snapshot_gate() {
    static SnapshotGate gate;
    return gate;
}

ReadSnapshot::Ticket::Ticket() {
    std::unique_lock<std::mutex> lock(module_lock());
    SnapshotGate& gate = snapshot_gate();
    gate.changed.wait(lock, [&gate] { return gate.writers_waiting == 0; });
    ++gate.open;
}

ReadSnapshot::Ticket::~Ticket() {
    {
        std::lock_guard<std::mutex> lock(module_lock());
        --snapshot_gate().open;
    }
    snapshot_gate().changed.notify_all();
}

ReadSnapshot::ReadSnapshot() : hold(module_lock()), db(open_checked()), tx(db, SQLite::TransactionBehavior::DEFERRED) {
    // A deferred transaction takes its snapshot at its first read.
    db.exec("SELECT count(*) FROM sqlite_master");
    hold.unlock();
}

std::mutex& module_lock() {
    static std::mutex lock;
    return lock;
}

void forget_schema() { g_left.reset(); }

void note_file() { g_left = file_state(db_path()); }

std::string now_text() { return local_now_text("%Y-%m-%d %H:%M:%S"); }

std::string new_client_id() {
    uuid_t uu;
    uuid_generate_random(uu);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string key;
    key.reserve(32);
    for (unsigned char b : uu) {
        key.push_back(HEX[b >> 4]);
        key.push_back(HEX[b & 0x0F]);
    }
    return key;
}

std::string join(const char* const* names, std::size_t n, const char* suffix, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += separator;
        out += names[i];
        out += suffix;
    }
    return out;
}

namespace {
std::atomic<bool> g_read_only{false};
}  // namespace

bool read_only() { return g_read_only.load(std::memory_order_relaxed); }

void ensure_schema() {
    const std::filesystem::path file = db_path();
    // A reader only reads the file as it finds it.
    if (read_only()) {
        if (!std::filesystem::exists(file))
            throw Error("还没有历史记录：数据文件夹中没有 charts.db（" + file.string() + "）");
        return;
    }
    const std::optional<FileState> now = file_state(file);
    if (now && now == g_left) return;
    g_left.reset();
    if (now && schema_is_current(file)) {
        note_file();
        return;
    }
    // A missing file is made owner-only before SQLite opens it; its journals
    // take the same mode from it.
    make_private_file(file);
    in_connection(Access::write, [](SQLite::Database& db) {
        db.exec(SCHEMA);
        const auto columns = column_names(db);
        for (const auto& m : MIGRATIONS)
            if (!columns.count(m.column)) db.exec(m.statement);
        db.exec(LATE_SCHEMA);
        lay_list_indexes(db);
        // A version that knew no notes may have deleted records under them.
        db.exec("DELETE FROM chart_notes WHERE record_id NOT IN (SELECT id FROM charts)");
        // A kept pair lasts as long as both its records: ids are never
        // used again, so one whose record was deleted only waits here to go.
        db.exec(
            "DELETE FROM chart_pairs WHERE a_id NOT IN (SELECT id FROM charts) OR b_id NOT IN (SELECT id FROM charts)");
        sync_categories(db, now_text());
    });
    note_file();
}

SQLite::Exception in_words(const SQLite::Exception& e) {
    const char* meaning = nullptr;
    switch (e.getErrorCode()) {
        case SQLITE_FULL: meaning = "磁盘空间已满，历史记录无法写入"; break;
        case SQLITE_READONLY:
        case SQLITE_PERM: meaning = "历史记录只能读取，不能修改（文件或文件夹没有写入权限）"; break;
        case SQLITE_CANTOPEN: meaning = "无法打开或写入历史记录文件（文件夹不存在或没有写入权限）"; break;
        case SQLITE_NOTADB: meaning = "历史记录文件不是数据库，无法读取"; break;
        case SQLITE_CORRUPT: meaning = "历史记录文件已损坏"; break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: meaning = "历史记录正被另一个程序使用，请稍后再试"; break;
        case SQLITE_IOERR: meaning = "读写历史记录文件时出错"; break;
        case SQLITE_NOMEM: meaning = "内存不足，无法访问历史记录"; break;
        default: meaning = "访问历史记录时出错"; break;
    }
    const std::string said = meaning + std::string("（SQLite：") + e.what() + "）";
    return SQLite::Exception(said, e.getErrorCode());
}

void init_db() {
    try {
        std::lock_guard<std::mutex> lock(module_lock());
        ensure_schema();
    } catch (const SQLite::Exception& e) {
        throw in_words(e);
    }
}

}  // namespace detail

void use_read_only() { detail::g_read_only.store(true, std::memory_order_relaxed); }

}  // namespace ziwei::app::store
