/*
 * Stores charts and their categories in one SQLite database and hands them back as JSON. A call
 * first makes sure the schema exists, then takes one process-wide lock, opens a fresh connection,
 * runs its SQL inside a single transaction and closes again. Saving flattens a chart document into
 * searchable columns beside the full JSON text; reading turns rows back into JSON objects.
 * Categories live twice, as text on each chart and as rows in a dictionary table, and the category
 * operations keep the two in step. Functions that take the lock must not be called from inside an
 * operation, because the mutex is not recursive.
 */
#include "app/store.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <pwd.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/json.hpp"
#include "app/text.hpp"

namespace ziwei::app::store {

namespace fs = std::filesystem;

namespace {

// How long a connection waits for another process to release the file before SQLite reports it
// busy.
constexpr int BUSY_TIMEOUT_MS = 8000;

// Base schema. `client_id` is deliberately absent: the column migration adds
// it, so new and old databases get it the same way.
constexpr const char* _SCHEMA = R"SQL(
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
CREATE INDEX IF NOT EXISTS idx_charts_updated ON charts(updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_charts_sig ON charts(signature);
CREATE INDEX IF NOT EXISTS idx_charts_name ON charts(name);
CREATE TABLE IF NOT EXISTS categories (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    name        TEXT NOT NULL UNIQUE,
    created_at  TEXT NOT NULL,
    updated_at  TEXT NOT NULL
);
)SQL";

// Pairs a column with the statement that adds it. init_db runs the statement only when the table
// lacks the column, so repeating the migration on an up-to-date file changes nothing.
struct Migration {
    const char* column;
    const char* statement;
};

// Columns that older databases lack, added in this order.
constexpr std::array<Migration, 3> _MIGRATIONS = {{
    {"category", "ALTER TABLE charts ADD COLUMN category TEXT NOT NULL DEFAULT ''"},
    {"client_id", "ALTER TABLE charts ADD COLUMN client_id TEXT NOT NULL DEFAULT ''"},
    {"city", "ALTER TABLE charts ADD COLUMN city TEXT NOT NULL DEFAULT ''"},
}};

// Indexes on migrated columns can only be made once the migration ran.
constexpr const char* _LATE_SCHEMA = R"SQL(
CREATE INDEX IF NOT EXISTS idx_charts_cat ON charts(category);
CREATE INDEX IF NOT EXISTS idx_charts_client ON charts(client_id);
)SQL";

// The columns a save writes, in order (see _row_values).
constexpr std::array<const char*, 23> COLS = {
    "name",       "category",   "gender",     "calendar", "birth_date", "birth_time",
    "leap",       "longitude",  "city",       "school",   "signature",  "solar_text",
    "solar_time", "lunar_text", "hour_zhi",   "zi_kind",  "ming_branch", "ju",
    "year_gz",    "month_gz",   "day_gz",     "hour_gz",  "chart_json"};
// Position of "category" in COLS, and so in the vector from _row_values. save_chart overwrites
// that one value by this index; reordering COLS means changing it too.
constexpr std::size_t COL_CATEGORY = 1;

// What a list returns for each chart.
constexpr std::array<const char*, 24> SUMMARY_COLS = {
    "id",          "created_at", "updated_at", "name",     "category",   "gender",
    "calendar",    "birth_date", "birth_time", "leap",     "longitude",  "city",
    "school",      "solar_text", "solar_time", "lunar_text", "hour_zhi", "zi_kind",
    "ming_branch", "ju",         "year_gz",    "month_gz", "day_gz",     "hour_gz"};

// Columns the keyword is matched against.
constexpr std::array<const char*, 6> KEYWORD_COLS = {"name",       "birth_date", "solar_text",
                                                      "lunar_text", "zi_kind",    "category"};

// Title that cloud_payload gives a chart whose name is empty after trimming.
constexpr const char* NO_NAME_TITLE = "未命名";
// This and the next three texts go into the "error" field of a refused category operation.
constexpr const char* ERR_EMPTY_NAME = "分类名不能为空";
constexpr const char* ERR_EMPTY_OLD = "原分类名为空";
constexpr const char* ERR_EMPTY_NEW = "新分类名不能为空";
constexpr const char* ERR_EMPTY_DELETE = "分类名为空";

// ---------------------------------------------------------------- process state

std::mutex g_lock;  // the module lock: one store operation at a time
// Atomic so that init_db can test it without taking g_lock. It becomes true only after the schema
// transaction has committed, and use_database clears it again.
std::atomic<bool> g_initialised{false};

// The cached path has its own small lock so that reading it never needs the
// module lock (db_path() is called while that lock is held).
std::mutex g_path_lock;
// Empty until the first db_path() or use_database() call; afterwards the path stays fixed unless
// use_database replaces it.
std::optional<fs::path> g_db_path;

// ---------------------------------------------------------------- small helpers

std::optional<std::string> _env(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset, so callers move on to their next choice instead
    // of building a path from an empty string.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

fs::path _home_dir() {
    if (auto home = _env("HOME")) return *home;
    // getpwuid_r writes the strings of the entry into this buffer, and pw_dir points into it. The
    // return below builds a path of its own before the buffer goes away.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    // With no home known the path is empty, and whatever the caller appends becomes relative to
    // the current directory.
    return {};
}

fs::path _executable_dir() {
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    // When the link cannot be resolved, the current directory stands in for the program's own
    // folder; if that fails as well, the result is an empty path.
    if (ec) return fs::current_path(ec);
    return exe.parent_path();
}

// Local time as fixed-width text with the largest unit first, so comparing two values as strings
// compares them as clock times. ORDER BY updated_at depends on this format.
std::string _now_text() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // The reentrant form is used because localtime shares one static result between threads.
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Writes the 16 random bytes of a UUID as 32 lowercase hex digits without dashes, high half of
// each byte first: the byte 0xA7 becomes "a7".
std::string _new_client_id() {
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

// Puts the suffix after each name and the separator only between names. The names "name" and
// "city" with " = ?" and ", " give "name = ?, city = ?"; n = 0 gives an empty string.
std::string _join(const char* const* names, std::size_t n, const char* suffix,
                  const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += separator;
        out += names[i];
        out += suffix;
    }
    return out;
}

// ---------------------------------------------------------------- connection scope

enum class Access { read, write };

// One connection for one operation: committed when `op` returns, rolled back
// (by the transaction's destructor) when it throws, closed in both cases.
// Writers start with BEGIN IMMEDIATE so that another process holding the file
// makes them wait the busy timeout up front instead of failing on upgrade.
template <class Op>
auto _in_connection(Access access, Op&& op) {
    // The path is looked up on each call, so a switch made by use_database takes effect with the
    // next operation. OPEN_CREATE makes a missing file, but not a missing directory.
    SQLite::Database db(db_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                        BUSY_TIMEOUT_MS);
    // Declared after db so that it is destroyed first: a rollback needs the connection still open.
    SQLite::Transaction tx(db, access == Access::write ? SQLite::TransactionBehavior::IMMEDIATE
                                                       : SQLite::TransactionBehavior::DEFERRED);
    // A void result cannot be held in a variable, hence two branches. In both, the statements
    // local to op are finalised before the commit, and a result is handed back only once the
    // commit has succeeded.
    if constexpr (std::is_void_v<std::invoke_result_t<Op, SQLite::Database&>>) {
        op(db);
        tx.commit();
    } else {
        auto result = op(db);
        tx.commit();
        return result;
    }
}

// The skeleton of every public operation: schema first, then the lock around
// a connection scope (taken before the connection opens, released after it
// closes).
template <class Op>
auto _operation(Access access, Op&& op) {
    // Must come before the lock, since init_db takes g_lock itself and would otherwise deadlock on
    // its first run.
    init_db();
    std::lock_guard<std::mutex> lock(g_lock);
    return _in_connection(access, std::forward<Op>(op));
}

// A stored value as JSON, by the type SQLite holds for it.
Json _value_of(const SQLite::Column& column) {
    // The test is on the type of the stored value, not on the declared column type, so one column
    // can give a number in one row and text in another.
    if (column.isNull()) return nullptr;
    if (column.isInteger()) return column.getInt64();
    if (column.isFloat()) return column.getDouble();
    return column.getString();
}

// Lists the columns the charts table has right now, which is how init_db decides which migrations
// are still due.
std::set<std::string> _column_names(SQLite::Database& db) {
    std::set<std::string> names;
    SQLite::Statement q(db, "PRAGMA table_info(charts)");
    while (q.executeStep()) names.insert(q.getColumn("name").getString());
    return names;
}

// ---------------------------------------------------------------- categories, inner steps

bool _register_category(SQLite::Database& db, std::string_view name, const std::string& now) {
    // Trimming here gives every caller the same spelling, and an empty name never reaches the
    // dictionary.
    std::string norm = _norm_cat(name);
    if (norm.empty()) return false;
    // The UNIQUE constraint on name together with OR IGNORE makes a second registration do
    // nothing: the existing row keeps both its timestamps, and the function returns false.
    SQLite::Statement q(db,
                        "INSERT OR IGNORE INTO categories (name, created_at, updated_at) "
                        "VALUES (?, ?, ?)");
    q.bind(1, norm);
    q.bind(2, now);
    q.bind(3, now);
    return q.exec() > 0;
}

bool _category_exists(SQLite::Database& db, const std::string& name) {
    SQLite::Statement q(db, "SELECT 1 FROM categories WHERE name = ?");
    q.bind(1, name);
    return q.executeStep();
}

// Adds the categories that charts use but the dictionary lacks. It never removes any, so a
// category without charts survives.
void _sync_categories(SQLite::Database& db, const std::string& now) {
    // Names are collected first so that the reading statement is finished before the inserts
    // begin.
    std::vector<std::string> used;
    {
        SQLite::Statement q(db, "SELECT DISTINCT category FROM charts WHERE category <> ''");
        while (q.executeStep()) used.push_back(q.getColumn(0).getString());
    }
    for (const auto& name : used) _register_category(db, name, now);
}

// ---------------------------------------------------------------- records, inner steps

using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// Picks the bind overload from the type the variant holds; the empty alternative is bound as SQL
// NULL.
void _bind(SQLite::Statement& q, int index, const SqlValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                q.bind(index);
            else
                q.bind(index, v);
        },
        value);
}

const Json& _member(const Json& object, const char* key) {
    // One shared empty object lets a missing member be returned by reference. Lookups can then be
    // chained, such as data, "meta", "four_pillars", without a check at each step. A member that
    // is present but not an object is returned as it is, so callers still test the type.
    static const Json EMPTY = Json::object();
    if (!object.is_object()) return EMPTY;
    auto it = object.find(key);
    return it == object.end() ? EMPTY : *it;
}

// Treats a null like a missing key, and a value that is not an object as having no keys. _text
// draws the line differently and keeps null apart.
bool _absent(const Json& object, const char* key) {
    if (!object.is_object()) return true;
    auto it = object.find(key);
    return it == object.end() || it->is_null();
}

// A document value as text: strings as they are, other values in JSON form.
std::string _as_text(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    return to_json_text(value);
}

// meta[key] as text; `fallback` when missing. A null stays null, so that a
// document carrying null where a text column needs a value fails the save.
SqlValue _text(const Json& meta, const char* key, const char* fallback = "") {
    if (!meta.is_object() || !meta.contains(key)) return std::string(fallback);
    if (meta.at(key).is_null()) return std::monostate{};
    return _as_text(meta.at(key));
}

// Accepts a number or text that is a number in full. "116.4" gives 116.4, while "116.4E" stops
// short of the end and gives 120, as do an empty string, a boolean and 0.
double _longitude(const Json& meta) {
    constexpr double DEFAULT = 120.0;
    if (_absent(meta, "longitude")) return DEFAULT;
    const Json& v = meta.at("longitude");
    double x = DEFAULT;
    if (v.is_number()) {
        x = v.get<double>();
    } else if (v.is_string()) {
        std::string s = trim(v.get<std::string>());
        if (s.empty()) return DEFAULT;
        char* end = nullptr;
        x = std::strtod(s.c_str(), &end);
        // strtod stops at the first character it cannot use; comparing the end pointer with the
        // end of the text rejects trailing characters as well as text with no number at all.
        if (end != s.c_str() + s.size()) return DEFAULT;
    } else {
        return DEFAULT;
    }
    // Zero means "not given"; a non-finite value cannot be stored as a number.
    if (x == 0.0 || !std::isfinite(x)) return DEFAULT;
    return x;
}

// The column allows NULL, so a missing value or an array or object is stored as NULL rather than
// failing the save. Booleans become 1 or 0.
SqlValue _ju(const Json& meta) {
    if (_absent(meta, "ju")) return std::monostate{};
    const Json& v = meta.at("ju");
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) return v.get<double>();
    if (v.is_boolean()) return std::int64_t{v.get<bool>() ? 1 : 0};
    if (v.is_string()) return v.get<std::string>();
    return std::monostate{};
}

// Decides whether a loosely typed flag is set: a non-zero number, a non-empty string, array or
// object, or true. Null is false. Any non-empty string counts, even "0" or "false".
bool _truthy(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get<std::string>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return false;
}

// "1990-5-12", or "1990-闰5-12" in a leap month; "" without a lunar date.
std::string _lunar_text(const Json& meta) {
    // Text supplied by the document wins; the date is put together from its parts only when that
    // text is missing, null or empty.
    if (!_absent(meta, "lunar_text")) {
        std::string given = _as_text(meta.at("lunar_text"));
        if (!given.empty()) return given;
    }
    const Json& lunar = _member(meta, "lunar");
    if (!lunar.is_object() || lunar.empty()) return {};
    // A missing part becomes empty text while the dashes stay: year 1990 and month 5 without a day
    // give "1990-5-".
    auto part = [&](const char* key) { return _absent(lunar, key) ? "" : _as_text(lunar.at(key)); };
    std::string leap = (!_absent(lunar, "is_leap_month") && _truthy(lunar.at("is_leap_month")))
                           ? "闰"
                           : "";
    return part("year") + "-" + leap + part("month") + "-" + part("day");
}

// Builds the 23 values of a save in exactly the order of COLS. They are later bound by position,
// so a column added or moved there needs the same change here. Category, time and leap come from
// the request parameters, the rest from the document's "meta" object, apart from the signature and
// the full JSON.
std::vector<SqlValue> _row_values(const ParamMap& params, const Json& data,
                                  const std::string& signature) {
    const Json& meta = _member(data, "meta");
    const Json& pillars = _member(meta, "four_pillars");
    const std::string leap = pick(params, "leap");
    std::vector<SqlValue> values;
    values.reserve(COLS.size());
    // Unlike the _text fields below, a null name is stored as an empty string instead of failing
    // the save.
    values.emplace_back(_absent(meta, "name") ? std::string() : _as_text(meta.at("name")));
    // Must be held as a std::string, because save_chart reads this slot with
    // std::get<std::string>.
    values.emplace_back(trim(pick(params, "category")));
    values.emplace_back(_text(meta, "gender", "male"));
    values.emplace_back(_text(meta, "input_calendar", "solar"));
    values.emplace_back(_text(meta, "input_date"));
    values.emplace_back(pick(params, "time"));
    // Only these three spellings mean a leap month; any other text stores 0.
    values.emplace_back(std::int64_t{leap == "1" || leap == "True" || leap == "true" ? 1 : 0});
    values.emplace_back(_longitude(meta));
    values.emplace_back(_text(meta, "city"));
    values.emplace_back(_text(meta, "brightness_school", "hengyao"));
    values.emplace_back(signature);
    values.emplace_back(_text(meta, "solar_input"));
    values.emplace_back(_text(meta, "solar_time"));
    values.emplace_back(_lunar_text(meta));
    values.emplace_back(_text(meta, "hour_zhi"));
    values.emplace_back(_text(meta, "zi_kind"));
    values.emplace_back(_text(meta, "ming_branch"));
    values.emplace_back(_ju(meta));
    values.emplace_back(_text(pillars, "year"));
    values.emplace_back(_text(pillars, "month"));
    values.emplace_back(_text(pillars, "day"));
    values.emplace_back(_text(pillars, "hour"));
    values.emplace_back(to_json_text(data));
    return values;
}

// Built once on first use. Its parameters are updated_at, then the 23 columns, then the id, 25 in
// all. created_at and client_id are left out, so a chart saved again keeps both.
const std::string& _update_sql() {
    static const std::string sql = "UPDATE charts SET updated_at = ?, " +
                                   _join(COLS.data(), COLS.size(), " = ?", ", ") +
                                   " WHERE id = ?";
    return sql;
}

const std::string& _insert_sql() {
    static const std::string sql = [] {
        std::string marks;
        // Three extra marks stand for created_at, updated_at and client_id, which come before
        // COLS: 23 + 3 = 26, and only the first has no comma in front.
        for (std::size_t i = 0; i < COLS.size() + 3; ++i) marks += i ? ", ?" : "?";
        return "INSERT INTO charts (created_at, updated_at, client_id, " +
               _join(COLS.data(), COLS.size(), "", ", ") + ") VALUES (" + marks + ")";
    }();
    return sql;
}

// Turns one full row into an object keyed by column name, or returns nullopt when the id is
// unknown. SELECT * means migrated columns such as client_id appear without being named here.
std::optional<Json> _read_record(SQLite::Database& db, std::int64_t record_id) {
    SQLite::Statement q(db, "SELECT * FROM charts WHERE id = ?");
    q.bind(1, record_id);
    if (!q.executeStep()) return std::nullopt;
    Json record = Json::object();
    Json chart = nullptr;
    for (int i = 0; i < q.getColumnCount(); ++i) {
        std::string name = q.getColumnName(i);
        SQLite::Column column = q.getColumn(i);
        if (name == "chart_json") {
            if (!column.isNull()) {
                // Parsing with exceptions off gives a discarded value for malformed text. "chart"
                // then stays null and the other columns of the record can still be read.
                Json parsed = Json::parse(column.getString(), nullptr, false);
                if (!parsed.is_discarded()) chart = std::move(parsed);
            }
            continue;
        }
        record[name] = _value_of(column);
    }
    record["chart"] = std::move(chart);
    return record;
}

// Counts over the whole table. list_charts turns a null name into "" before asking, which is why
// the empty name has to match both forms.
std::int64_t _count_name(SQLite::Database& db, const std::string& name) {
    // A null name counts as the empty one.
    SQLite::Statement q(db, name.empty()
                                ? "SELECT COUNT(*) FROM charts WHERE name = '' OR name IS NULL"
                                : "SELECT COUNT(*) FROM charts WHERE name = ?");
    if (!name.empty()) q.bind(1, name);
    q.executeStep();
    return q.getColumn(0).getInt64();
}

// The reply for a name that is empty after trimming. It is returned before any operation starts,
// so a refusal leaves the database untouched.
Json _result_refused(const char* message) {
    Json r = Json::object();
    r["ok"] = false;
    r["error"] = message;
    return r;
}

}  // namespace

// ---------------------------------------------------------------- location

bool write_probe(const fs::path& dir) noexcept {
    try {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec || !fs::is_directory(dir, ec)) return false;
        const fs::path probe = dir / ".write_probe";
        {
            std::ofstream out(probe, std::ios::binary | std::ios::trunc);
            if (!out) return false;
            out << '1';
            // Closing explicitly flushes the byte, so a write error such as a full disk shows in
            // the stream state tested next. The destructor would swallow it.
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

// Chooses the data directory in a fixed order: ZIWEI_DATA_DIR, then "data" beside the program,
// then a folder under LOCALAPPDATA, APPDATA or the home directory. Only the folder beside the
// program has to pass the write probe to be chosen; the named directory and the last fallback are
// returned whatever their probe says.
fs::path data_dir_for(const fs::path& exe_dir) {
    std::error_code ec;
    if (auto named = _env("ZIWEI_DATA_DIR")) {
        fs::path dir = fs::absolute(fs::path(*named), ec);
        if (ec) dir = fs::path(*named);
        write_probe(dir);  // creates it; a failure shows when the database opens
        return dir;
    }
    const fs::path preferred = exe_dir / "data";
    if (write_probe(preferred)) return preferred;
    fs::path base;
    if (auto local = _env("LOCALAPPDATA"))
        base = *local;
    else if (auto roaming = _env("APPDATA"))
        base = *roaming;
    else
        base = _home_dir();
    const fs::path fallback = base / "紫微斗数";
    write_probe(fallback);
    return fallback;
}

fs::path resolve_db_path() {
    try {
        return data_dir_for(_executable_dir()) / "charts.db";
    } catch (...) {
        // If choosing a directory throws, the database falls back to a relative name in the
        // current directory.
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
    // Two threads may both have resolved a path by now, or use_database may have set one in
    // between. The value stored first wins, so all callers see the same file.
    if (!g_db_path) g_db_path = path;
    return *g_db_path;
}

// Waits for a running operation to finish, then switches the file. Clearing the flag makes the
// next operation create or migrate the schema there. The locks are taken in the order operations
// use, g_lock before g_path_lock; the reverse could deadlock.
void use_database(const fs::path& db_file) {
    std::lock_guard<std::mutex> lock(g_lock);
    std::lock_guard<std::mutex> path_lock(g_path_lock);
    g_db_path = db_file;
    g_initialised.store(false);
}

void init_db() {
    // Fast path for all calls after the first. The second test, under the lock, catches a thread
    // that waited while another finished the setup.
    if (g_initialised.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_initialised.load(std::memory_order_acquire)) return;
    // Calls _in_connection directly because _operation would call init_db again and g_lock is
    // already held. Schema, migration and synchronisation share one transaction: if a step throws,
    // all of it is rolled back, the flag stays false and the next call tries again.
    _in_connection(Access::write, [](SQLite::Database& db) {
        db.exec(_SCHEMA);
        const auto columns = _column_names(db);
        // A new file already has category and city from the base schema, so only client_id is
        // added. Rows older than that column get an empty client_id, which client_id_of fills on
        // demand.
        for (const auto& m : _MIGRATIONS)
            if (!columns.count(m.column)) db.exec(m.statement);
        db.exec(_LATE_SCHEMA);
        _sync_categories(db, _now_text());
    });
    g_initialised.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------- records

std::string _signature(const ParamMap& params) {
    static constexpr std::array<const char*, 6> KEYS = {"calendar", "date",   "time",
                                                        "leap",     "gender", "longitude"};
    std::string sig;
    for (std::size_t i = 0; i < KEYS.size(); ++i) {
        if (i) sig += '|';
        sig += pick(params, KEYS[i]);
    }
    return sig;
}

// Inserts a chart, or with dedup overwrites the newest one that has the same signature, and
// returns the id of the row written. Looking up and writing happen in one immediate transaction,
// so another process cannot insert the same chart between the two.
std::int64_t save_chart(const ParamMap& params, const Json& data, bool dedup) {
    init_db();
    const std::string now = _now_text();
    const std::string signature = _signature(params);
    // The row is prepared before the lock is taken, which keeps the JSON work out of the time
    // other operations have to wait.
    std::vector<SqlValue> values = _row_values(params, data, signature);
    return _operation(Access::write, [&](SQLite::Database& db) -> std::int64_t {
        std::optional<std::pair<std::int64_t, std::string>> found;
        if (dedup) {
            SQLite::Statement q(
                db, "SELECT id, category FROM charts WHERE signature = ? ORDER BY id DESC LIMIT 1");
            q.bind(1, signature);
            if (q.executeStep()) found.emplace(q.getColumn(0).getInt64(), q.getColumn(1).getString());
        }
        auto& category = std::get<std::string>(values[COL_CATEGORY]);
        // Saving again without a category keeps the one the chart already had; a category given
        // now replaces it. This must precede both the registration and the binding, which read the
        // same slot.
        if (found && category.empty() && !found->second.empty()) category = found->second;
        _register_category(db, category, now);

        if (found) {
            SQLite::Statement q(db, _update_sql());
            int i = 1;
            q.bind(i++, now);
            // Parameter 1 is the time, so the values take 2 to 24 and the id lands on 25.
            for (const auto& v : values) _bind(q, i++, v);
            q.bind(i, found->first);
            q.exec();
            return found->first;
        }
        SQLite::Statement q(db, _insert_sql());
        int i = 1;
        q.bind(i++, now);
        q.bind(i++, now);
        q.bind(i++, _new_client_id());
        // The three leading parameters shift the values to 4 to 26.
        for (const auto& v : values) _bind(q, i++, v);
        q.exec();
        return db.getLastInsertRowid();
    });
}

// Lists chart summaries, newest first, without the chart JSON. An empty keyword and a missing
// category each leave their filter out. The SQL text is assembled from fixed pieces only; user
// input travels as bound parameters, in the same order as their conditions.
Json list_charts(std::int64_t limit, std::string_view keyword,
                 const std::optional<std::string>& category) {
    std::string sql = "SELECT " + _join(SUMMARY_COLS.data(), SUMMARY_COLS.size(), "", ", ") +
                      " FROM charts";
    std::vector<std::string> binds;
    std::vector<std::string> conditions;
    if (!keyword.empty()) {
        // The parentheses matter once a category follows: AND binds tighter than OR, and without
        // them the category would restrict only the last keyword column.
        conditions.push_back("(" + _join(KEYWORD_COLS.data(), KEYWORD_COLS.size(), " LIKE ?", " OR ") +
                             ")");
        const std::string pattern = "%" + std::string(keyword) + "%";
        // The same pattern is bound once for each of the six keyword columns.
        binds.insert(binds.end(), KEYWORD_COLS.size(), pattern);
    }
    if (category) {
        conditions.push_back("category = ?");
        // CAT_NONE asks for uncategorised charts, which are stored with an empty category. That
        // differs from nullopt, which means no category filter.
        binds.push_back(*category == CAT_NONE ? std::string() : *category);
    }
    for (std::size_t i = 0; i < conditions.size(); ++i)
        sql += (i ? " AND " : " WHERE ") + conditions[i];
    // A keyword can only be tested on the row itself. Walking the rows in
    // index order would fetch each one at random (several times slower than
    // a straight pass when few rows match), so "+" keeps the index out of the
    // ordering and the rows are read once, in file order, then sorted.
    sql += keyword.empty() ? " ORDER BY updated_at DESC, id DESC LIMIT ?"
                           : " ORDER BY +updated_at DESC, id DESC LIMIT ?";

    return _operation(Access::read, [&](SQLite::Database& db) {
        Json rows = Json::array();
        std::vector<std::string> names;
        {
            SQLite::Statement q(db, sql);
            int i = 1;
            for (const auto& b : binds) q.bind(i++, b);
            // The limit is the last mark in the SQL, after all the filter values.
            q.bind(i, limit);
            while (q.executeStep()) {
                Json row = Json::object();
                for (int c = 0; c < static_cast<int>(SUMMARY_COLS.size()); ++c)
                    row[SUMMARY_COLS[c]] = _value_of(q.getColumn(c));
                const Json& name = row["name"];
                // Copied before row is moved away. The position in names matches the position in
                // rows, which the final loop relies on.
                names.push_back(name.is_string() ? name.get<std::string>() : std::string());
                rows.push_back(std::move(row));
            }
        }
        // name_n counts the whole store, whatever the filters; only the names
        // on this page need counting.
        std::map<std::string, std::int64_t> counts;
        for (const auto& name : names)
            if (!counts.count(name)) counts[name] = _count_name(db, name);
        // A page with three charts of one name runs a single count for it, and all three rows get
        // the same name_n.
        for (std::size_t r = 0; r < rows.size(); ++r) rows[r]["name_n"] = counts[names[r]];
        return rows;
    });
}

std::int64_t count_charts() {
    return _operation(Access::read, [](SQLite::Database& db) {
        SQLite::Statement q(db, "SELECT COUNT(*) FROM charts");
        q.executeStep();
        return q.getColumn(0).getInt64();
    });
}

std::optional<Json> get_chart(std::int64_t record_id) {
    return _operation(Access::read,
                      [&](SQLite::Database& db) { return _read_record(db, record_id); });
}

// Returns the chart's stored key, or creates and stores one when it is empty, so later calls give
// the same key. Write access is needed from the start because the read may end in an update.
// updated_at is left alone, so the chart keeps its place in lists.
std::string client_id_of(std::int64_t record_id) {
    return _operation(Access::write, [&](SQLite::Database& db) {
        {
            SQLite::Statement q(db, "SELECT client_id FROM charts WHERE id = ?");
            q.bind(1, record_id);
            if (q.executeStep()) {
                std::string key = q.getColumn(0).getString();
                if (!key.empty()) return key;
            }
        }
        std::string key = _new_client_id();
        SQLite::Statement u(db, "UPDATE charts SET client_id = ? WHERE id = ?");
        u.bind(1, key);
        u.bind(2, record_id);
        u.exec();
        return key;
    });
}

std::optional<Json> cloud_payload(std::int64_t record_id) {
    // Two operations one after the other: the lock is not reentrant.
    std::optional<Json> record = get_chart(record_id);
    // Checking first means that no key is generated for a chart that does not exist.
    if (!record) return std::nullopt;
    std::string key = client_id_of(record_id);
    const Json& name = (*record)["name"];
    std::string title = trim(name.is_string() ? name.get<std::string>() : std::string());
    if (title.empty()) title = NO_NAME_TITLE;
    Json payload = Json::object();
    payload["clientChartId"] = key;
    payload["title"] = title;
    // Carries the whole record as text, the stored columns as well as the parsed "chart".
    payload["chartJson"] = to_json_text(*record);
    return payload;
}

// Takes the ids in one operation, then builds each payload in operations of its own: 10 charts
// mean 1 + 2 × 10 = 21 of them. The lock is free in between, so a chart found deleted when its
// turn comes is left out.
Json all_cloud_payloads() {
    std::vector<std::int64_t> ids = _operation(Access::read, [](SQLite::Database& db) {
        std::vector<std::int64_t> out;
        SQLite::Statement q(db, "SELECT id FROM charts ORDER BY updated_at DESC, id DESC");
        while (q.executeStep()) out.push_back(q.getColumn(0).getInt64());
        return out;
    });
    Json payloads = Json::array();
    for (std::int64_t id : ids)
        if (auto p = cloud_payload(id)) payloads.push_back(std::move(*p));
    return payloads;
}

bool delete_chart(std::int64_t record_id) {
    return _operation(Access::write, [&](SQLite::Database& db) {
        SQLite::Statement q(db, "DELETE FROM charts WHERE id = ?");
        q.bind(1, record_id);
        return q.exec() > 0;
    });
}

// Returns the number of charts removed. The category dictionary stays, and because of
// AUTOINCREMENT new charts do not reuse the old ids.
std::int64_t clear_all() {
    return _operation(Access::write, [](SQLite::Database& db) {
        return static_cast<std::int64_t>(db.exec("DELETE FROM charts"));
    });
}

// ---------------------------------------------------------------- categories

std::string _norm_cat(std::string_view name) { return trim(name); }

// Needs write access although it reads, because categories missing from the dictionary are added
// on the way. With B on 5 charts, A on 2, an unused C and 3 charts without category, the result is
// B 5, A 2, C 0 and finally "" 3.
Json list_categories() {
    return _operation(Access::write, [](SQLite::Database& db) {
        // One pass over the category index gives every count; the names it
        // finds that the dictionary lacks are registered (the synchronisation).
        std::map<std::string, std::int64_t> counts;
        {
            SQLite::Statement q(db, "SELECT category, COUNT(*) FROM charts GROUP BY category");
            while (q.executeStep()) {
                if (q.getColumn(0).isNull()) continue;
                counts[q.getColumn(0).getString()] += q.getColumn(1).getInt64();
            }
        }
        std::set<std::string> dictionary;
        {
            SQLite::Statement q(db, "SELECT name FROM categories");
            while (q.executeStep()) dictionary.insert(q.getColumn(0).getString());
        }
        const std::string now = _now_text();
        for (const auto& [name, n] : counts) {
            std::string norm = _norm_cat(name);
            if (norm.empty() || dictionary.count(norm)) continue;
            _register_category(db, norm, now);
            // Adding the name here as well spares a second read of the table and stops the same
            // trimmed name from being registered twice.
            dictionary.insert(norm);
        }

        std::vector<std::pair<std::string, std::int64_t>> entries;
        entries.reserve(dictionary.size());
        for (const auto& name : dictionary) {
            auto it = counts.find(name);
            entries.emplace_back(name, it == counts.end() ? 0 : it->second);
        }
        // std::string compares bytes, and UTF-8 byte order is code-point order.
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            if (a.second != b.second) return a.second > b.second;
            return a.first < b.first;
        });
        Json list = Json::array();
        for (auto& [name, n] : entries) {
            Json item = Json::object();
            item["category"] = std::move(name);
            item["n"] = n;
            list.push_back(std::move(item));
        }
        // The uncategorised entry is appended after sorting, so it comes last whatever its count,
        // and is present even at 0.
        auto none = counts.find("");
        Json uncategorised = Json::object();
        uncategorised["category"] = "";
        uncategorised["n"] = none == counts.end() ? 0 : none->second;
        list.push_back(std::move(uncategorised));
        return list;
    });
}

// An existing category is no error: the reply still has ok true, with dup telling the two cases
// apart. Check and insert share one transaction, so dup matches what happened.
Json add_category(std::string_view name) {
    const std::string norm = _norm_cat(name);
    if (norm.empty()) return _result_refused(ERR_EMPTY_NAME);
    const bool dup = _operation(Access::write, [&](SQLite::Database& db) {
        if (_category_exists(db, norm)) return true;
        _register_category(db, norm, _now_text());
        return false;
    });
    Json r = Json::object();
    r["ok"] = true;
    r["name"] = norm;
    r["dup"] = dup;
    return r;
}

// Moves all charts from one category to another and drops the old dictionary entry. If the target
// already exists the two merge: renaming A with 3 charts to an existing B gives changed 3 and
// merged true.
Json rename_category(std::string_view old_name, std::string_view new_name) {
    const std::string from = _norm_cat(old_name);
    const std::string to = _norm_cat(new_name);
    if (from.empty()) return _result_refused(ERR_EMPTY_OLD);
    if (to.empty()) return _result_refused(ERR_EMPTY_NEW);
    std::int64_t changed = 0;
    bool merged = false;
    // Names that are equal after trimming skip the database; the reply is ok with changed 0 and
    // merged false.
    if (from != to) {
        std::tie(changed, merged) = _operation(Access::write, [&](SQLite::Database& db) {
            const std::string now = _now_text();
            // Has to be read before the registration below, after which the target exists in
            // either case.
            const bool existed = _category_exists(db, to);
            SQLite::Statement move(
                db, "UPDATE charts SET category = ?, updated_at = ? WHERE category = ?");
            move.bind(1, to);
            move.bind(2, now);
            move.bind(3, from);
            const std::int64_t moved = move.exec();
            SQLite::Statement drop(db, "DELETE FROM categories WHERE name = ?");
            drop.bind(1, from);
            drop.exec();
            _register_category(db, to, now);
            if (existed) {
                // Registering an existing name leaves its row as it was, so a merge sets
                // updated_at separately.
                SQLite::Statement touch(db, "UPDATE categories SET updated_at = ? WHERE name = ?");
                touch.bind(1, now);
                touch.bind(2, to);
                touch.exec();
            }
            _sync_categories(db, now);
            return std::make_pair(moved, existed);
        });
    }
    Json r = Json::object();
    r["ok"] = true;
    r["name"] = to;
    r["changed"] = changed;
    r["merged"] = merged;
    return r;
}

// Mode "purge" deletes the charts of the category; any other mode keeps them and makes them
// uncategorised. The dictionary entry goes in both cases. The affected count is reported as
// removed or as moved, and the other field is 0.
Json delete_category(std::string_view name, std::string_view mode) {
    const std::string norm = _norm_cat(name);
    if (norm.empty()) return _result_refused(ERR_EMPTY_DELETE);
    const bool purge = mode == "purge";
    const std::int64_t affected = _operation(Access::write, [&](SQLite::Database& db) {
        std::int64_t n = 0;
        if (purge) {
            SQLite::Statement q(db, "DELETE FROM charts WHERE category = ?");
            q.bind(1, norm);
            n = q.exec();
        } else {
            SQLite::Statement q(db,
                                "UPDATE charts SET category = '', updated_at = ? WHERE category = ?");
            q.bind(1, _now_text());
            q.bind(2, norm);
            n = q.exec();
        }
        // Comes along with the change to the charts in the same transaction. If charts still
        // carried the name, the next synchronisation would bring the entry back.
        SQLite::Statement drop(db, "DELETE FROM categories WHERE name = ?");
        drop.bind(1, norm);
        drop.exec();
        return n;
    });
    Json r = Json::object();
    r["ok"] = true;
    r["name"] = norm;
    r["moved"] = purge ? 0 : affected;
    r["removed"] = purge ? affected : 0;
    return r;
}

// An empty category is allowed and makes the chart uncategorised; nothing is registered then.
// Returns false when no chart has this id.
bool set_category(std::int64_t record_id, std::string_view category) {
    const std::string norm = _norm_cat(category);
    return _operation(Access::write, [&](SQLite::Database& db) {
        const std::string now = _now_text();
        _register_category(db, norm, now);
        SQLite::Statement q(db, "UPDATE charts SET category = ?, updated_at = ? WHERE id = ?");
        q.bind(1, norm);
        q.bind(2, now);
        q.bind(3, record_id);
        return q.exec() > 0;
    });
}

}  // namespace ziwei::app::store
