// Saved charts: one row per birth, its summary columns beside the whole
// chart document, and the cloud payloads made from a row.
#include <array>
#include <functional>
#include <map>
#include <variant>
#include <vector>

#include "app/doc/chart_request.hpp"
#include "app/store/store_db.hpp"
#include "app/util/text.hpp"
#include "core/calendar.hpp"
#include "core/chart.hpp"
#include "core/error.hpp"
#include "core/schools.hpp"

namespace ziwei::app::store {

using namespace detail;

namespace {

// The columns a save writes, in order (see row_values).
constexpr std::array<const char*, 23> COLS = {
    "name",       "category",   "gender",     "calendar", "birth_date", "birth_time",
    "leap",       "longitude",  "city",       "school",   "signature",  "solar_text",
    "solar_time", "lunar_text", "hour_zhi",   "zi_kind",  "ming_branch", "ju",
    "year_gz",    "month_gz",   "day_gz",     "hour_gz",  "chart_json"};
constexpr std::size_t COL_CATEGORY = 1;

// Every column's name, in the order of Column.
constexpr std::array<std::string_view, 27> COLUMN_NAMES = {
    "id",          "created_at", "updated_at", "name",       "category",   "gender",   "calendar",
    "birth_date",  "birth_time", "leap",       "longitude",  "city",       "school",   "signature",
    "solar_text",  "solar_time", "lunar_text", "hour_zhi",   "zi_kind",    "ming_branch", "ju",
    "year_gz",     "month_gz",   "day_gz",     "hour_gz",    "chart_json", "client_id"};
static_assert(COLUMN_NAMES.size() == static_cast<std::size_t>(Column::client_id) + 1);


// Columns the keyword is matched against.
constexpr std::array<const char*, 6> KEYWORD_COLS = {"name",       "birth_date", "solar_text",
                                                      "lunar_text", "zi_kind",    "category"};

constexpr const char* NO_NAME_TITLE = "未命名";

const std::string& update_sql() {
    static const std::string sql = "UPDATE charts SET updated_at = ?, " +
                                   join(COLS.data(), COLS.size(), " = ?", ", ") +
                                   " WHERE id = ?";
    return sql;
}

std::optional<Column> column_named(std::string_view name) {
    for (std::size_t i = 0; i < COLUMN_NAMES.size(); ++i)
        if (COLUMN_NAMES[i] == name) return static_cast<Column>(i);
    return std::nullopt;
}

// Reads `value` into the member of `out` that holds `column`; false for the
// columns that only a whole record has.
bool read_shared(ChartColumns& out, Column column, const SQLite::Column& value) {
    switch (column) {
        case Column::id: out.id = value.getInt64(); return true;
        case Column::created_at: out.created_at = value.getString(); return true;
        case Column::updated_at: out.updated_at = value.getString(); return true;
        case Column::name: out.name = value.getString(); return true;
        case Column::category: out.category = value.getString(); return true;
        case Column::gender: out.gender = value.getString(); return true;
        case Column::calendar: out.calendar = value.getString(); return true;
        case Column::birth_date: out.birth_date = value.getString(); return true;
        case Column::birth_time: out.birth_time = value.getString(); return true;
        case Column::leap: out.leap = value.getInt64(); return true;
        case Column::longitude: out.longitude = value.getDouble(); return true;
        case Column::city: out.city = value.getString(); return true;
        case Column::school: out.school = value.getString(); return true;
        case Column::solar_text: out.solar_text = value.getString(); return true;
        case Column::solar_time: out.solar_time = value.getString(); return true;
        case Column::lunar_text: out.lunar_text = value.getString(); return true;
        case Column::hour_zhi: out.hour_zhi = value.getString(); return true;
        case Column::zi_kind: out.zi_kind = value.getString(); return true;
        case Column::ming_branch: out.ming_branch = value.getString(); return true;
        case Column::ju:
            out.ju = value.isNull() ? std::nullopt : std::optional<std::int64_t>(value.getInt64());
            return true;
        case Column::year_gz: out.year_gz = value.getString(); return true;
        case Column::month_gz: out.month_gz = value.getString(); return true;
        case Column::day_gz: out.day_gz = value.getString(); return true;
        case Column::hour_gz: out.hour_gz = value.getString(); return true;
        case Column::signature:
        case Column::chart_json:
        case Column::client_id: return false;
    }
    return false;
}

void read_column(StoredRecord& out, Column column, const SQLite::Column& value) {
    if (read_shared(out, column, value)) return;
    switch (column) {
        case Column::signature: out.signature = value.getString(); break;
        case Column::chart_json: out.chart_json = value.getString(); break;
        case Column::client_id: out.client_id = value.getString(); break;
        default: break;
    }
}

// Every column the program knows, in the file's own order (a column it does
// not know is left out).
std::optional<StoredRecord> read_record(SQLite::Database& db, std::int64_t record_id) {
    SQLite::Statement q(db, "SELECT * FROM charts WHERE id = ?");
    q.bind(1, record_id);
    if (!q.executeStep()) return std::nullopt;
    StoredRecord record;
    for (int i = 0; i < q.getColumnCount(); ++i) {
        const std::optional<Column> column = column_named(q.getColumnName(i));
        if (!column) continue;
        record.columns.push_back(*column);
        read_column(record, *column, q.getColumn(i));
    }
    return record;
}

// The casting rules a signature ends with when one of them was not the
// default (see ChartRequest::signature): "|year_boundary=…|midnight_rule=…
// |leap_rule=…|sihua=…|solar_date=…". Gives those that are not the
// default, in the order of core::school_rules(); nothing for a signature
// without that ending, or with one that does not read as it.
std::vector<std::pair<std::string, std::string>> rules_in_signature(std::string_view signature) {
    static constexpr std::array<std::string_view, 5> ORDER = {"year_boundary", "midnight_rule", "leap_rule",
                                                              "sihua", "solar_date"};
    const std::size_t at = signature.rfind("|year_boundary=");
    if (at == std::string_view::npos) return {};
    std::map<std::string_view, std::string_view> values;
    std::string_view rest = signature.substr(at + 1);
    for (std::string_view key : ORDER) {
        const std::size_t bar = rest.find('|');
        const std::string_view part = rest.substr(0, bar);
        const std::size_t eq = part.find('=');
        if (eq == std::string_view::npos || part.substr(0, eq) != key) return {};
        values[key] = part.substr(eq + 1);
        rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    }
    if (!rest.empty()) return {};
    std::vector<std::pair<std::string, std::string>> out;
    for (const core::SchoolRule& rule : core::school_rules()) {
        const std::string_view value = values[rule.param];
        if (value != rule.choices.front().value) out.emplace_back(rule.param, value);
    }
    return out;
}

std::int64_t count_name(SQLite::Database& db, const std::string& name) {
    // A null name counts as the empty one.
    SQLite::Statement q(db, name.empty()
                                ? "SELECT COUNT(*) FROM charts WHERE name = '' OR name IS NULL"
                                : "SELECT COUNT(*) FROM charts WHERE name = ?");
    if (!name.empty()) q.bind(1, name);
    q.executeStep();
    return q.getColumn(0).getInt64();
}

}  // namespace

namespace detail {

void bind_value(SQLite::Statement& q, int index, const SqlValue& value) {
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

// One value per column of COLS, in order. Every value comes from the typed
// request or from the chart itself, never from the document's text.
std::vector<SqlValue> row_values(const ChartRequest& req, const core::Chart& chart, std::string_view document) {
    const core::BirthInput& input = chart.input;
    const core::FourPillars& fp = chart.four_pillars;
    std::vector<SqlValue> values;
    values.reserve(COLS.size());
    values.emplace_back(input.name);
    values.emplace_back(req.category);
    values.emplace_back(input.gender);
    values.emplace_back(req.input_calendar);
    values.emplace_back(req.input_date);
    values.emplace_back(req.time_text);
    values.emplace_back(std::int64_t{req.input_leap ? 1 : 0});
    values.emplace_back(input.longitude);
    values.emplace_back(input.city);
    values.emplace_back(req.school);
    values.emplace_back(req.signature);
    values.emplace_back(core::format_minutes(input.solar_datetime));
    values.emplace_back(core::format_minutes(chart.solar_time));
    values.emplace_back(chart.lunar_text());
    values.emplace_back(fp.hour_zhi());
    values.emplace_back(core::zi_shi_kind(core::fractional_hour(chart.solar_time)));
    values.emplace_back(std::string(chart.palaces.empty() ? std::string_view{} : chart.palaces.front().branch));
    values.emplace_back(std::int64_t{chart.ju});
    values.emplace_back(fp.year);
    values.emplace_back(fp.month);
    values.emplace_back(fp.day);
    values.emplace_back(fp.hour);
    values.emplace_back(std::string(document));
    return values;
}

const std::string& insert_sql() {
    static const std::string sql = [] {
        std::string marks;
        for (std::size_t i = 0; i < COLS.size() + 3; ++i) marks += i ? ", ?" : "?";
        return "INSERT INTO charts (created_at, updated_at, client_id, " +
               join(COLS.data(), COLS.size(), "", ", ") + ") VALUES (" + marks + ")";
    }();
    return sql;
}

}  // namespace detail

std::string_view column_name(Column column) { return COLUMN_NAMES[static_cast<std::size_t>(column)]; }

std::int64_t save_chart(const ChartRequest& req, const core::Chart& chart, std::string_view document, bool dedup) {
    return std::get<std::int64_t>(
        save_chart(req, chart, document, dedup ? OnDuplicate::update : OnDuplicate::new_record));
}

std::variant<std::int64_t, Duplicate> save_chart(const ChartRequest& req, const core::Chart& chart,
                                                 std::string_view document, OnDuplicate on_duplicate) {
    if (auto refusal = reserved_name(category_name(req.category))) throw Error(refusal->message);
    const std::string now = now_text();
    const std::string& signature = req.signature;
    std::vector<SqlValue> values = row_values(req, chart, document);
    return operation(Access::write, [&](SQLite::Database& db) -> std::variant<std::int64_t, Duplicate> {
        std::optional<std::pair<std::int64_t, std::string>> found;
        if (on_duplicate == OnDuplicate::update) {
            SQLite::Statement q(
                db, "SELECT id, category FROM charts WHERE signature = ? ORDER BY id DESC LIMIT 1");
            q.bind(1, signature);
            if (q.executeStep()) found.emplace(q.getColumn(0).getInt64(), q.getColumn(1).getString());
        } else if (on_duplicate == OnDuplicate::ask) {
            // The same birth under the same name is the record being saved
            // again; under another name it may be someone else (a twin).
            const std::string name = trim(chart.input.name);
            std::optional<Duplicate> other;
            SQLite::Statement q(db, "SELECT id, category, name FROM charts WHERE signature = ? ORDER BY id DESC");
            q.bind(1, signature);
            while (!found && q.executeStep()) {
                std::string stored = q.getColumn(2).getString();
                if (trim(stored) == name)
                    found.emplace(q.getColumn(0).getInt64(), q.getColumn(1).getString());
                else if (!other)
                    other = Duplicate{q.getColumn(0).getInt64(), std::move(stored)};
            }
            if (!found && other) return *other;
        }
        auto& category = std::get<std::string>(values[COL_CATEGORY]);
        if (found && category.empty() && !found->second.empty()) category = found->second;
        register_category(db, category, now);

        if (found) {
            SQLite::Statement q(db, update_sql());
            int i = 1;
            q.bind(i++, now);
            for (const auto& v : values) bind_value(q, i++, v);
            q.bind(i, found->first);
            q.exec();
            return found->first;
        }
        SQLite::Statement q(db, insert_sql());
        int i = 1;
        q.bind(i++, now);
        q.bind(i++, now);
        q.bind(i++, new_client_id());
        for (const auto& v : values) bind_value(q, i++, v);
        q.exec();
        return db.getLastInsertRowid();
    });
}

bool rename_chart(std::int64_t record_id, std::string_view name) {
    const std::string norm = trim(name);
    return operation(Access::write, [&](SQLite::Database& db) {
        SQLite::Statement q(db, "UPDATE charts SET name = ?, updated_at = ? WHERE id = ?");
        q.bind(1, norm);
        q.bind(2, now_text());
        q.bind(3, record_id);
        return q.exec() > 0;
    });
}

namespace {

// The list's query: the summary columns and the signature of the rows the
// keyword and category select, in the list's order, up to a bound limit.
// `binds` gets the values of its parameters before the limit.
std::string list_sql(std::string_view keyword, const std::optional<std::string>& category,
                     std::vector<std::string>& binds) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < SUMMARY_COLUMNS.size(); ++i) {
        if (i) sql += ", ";
        sql += column_name(SUMMARY_COLUMNS[i]);
    }
    sql += ", signature FROM charts";
    std::vector<std::string> conditions;
    if (!keyword.empty()) {
        conditions.push_back("(" + join(KEYWORD_COLS.data(), KEYWORD_COLS.size(), " LIKE ?", " OR ") +
                             ")");
        const std::string pattern = "%" + std::string(keyword) + "%";
        binds.insert(binds.end(), KEYWORD_COLS.size(), pattern);
    }
    if (category) {
        conditions.push_back("category = ?");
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
    return sql;
}

void bind_list(SQLite::Statement& q, const std::vector<std::string>& binds, std::int64_t limit) {
    int i = 1;
    for (const auto& b : binds) q.bind(i++, b);
    q.bind(i, limit);
}

// The row the statement stands on, without name_n and note.
ChartSummary summary_of(SQLite::Statement& q) {
    ChartSummary row;
    for (std::size_t c = 0; c < SUMMARY_COLUMNS.size(); ++c)
        read_shared(row, SUMMARY_COLUMNS[c], q.getColumn(static_cast<int>(c)));
    row.rules = rules_in_signature(q.getColumn(static_cast<int>(SUMMARY_COLUMNS.size())).getString());
    return row;
}

std::optional<std::string> note_of(SQLite::Statement& notes, std::int64_t id) {
    std::optional<std::string> note;
    notes.bind(1, id);
    if (notes.executeStep()) note = notes.getColumn(0).getString();
    notes.reset();
    return note;
}

constexpr const char* NOTE_SQL = "SELECT note FROM chart_notes WHERE record_id = ?";

std::int64_t count_all(SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT COUNT(*) FROM charts");
    q.executeStep();
    return q.getColumn(0).getInt64();
}

}  // namespace

std::vector<ChartSummary> list_charts(std::int64_t limit, std::string_view keyword,
                                      const std::optional<std::string>& category) {
    std::vector<std::string> binds;
    const std::string sql = list_sql(keyword, category, binds);
    return operation(Access::read, [&](SQLite::Database& db) {
        std::vector<ChartSummary> rows;
        {
            SQLite::Statement q(db, sql);
            bind_list(q, binds, limit);
            while (q.executeStep()) rows.push_back(summary_of(q));
        }
        // name_n counts the whole store, whatever the filters; only the names
        // on this page need counting.
        std::map<std::string, std::int64_t> counts;
        for (auto& row : rows) {
            auto it = counts.find(row.name);
            if (it == counts.end()) it = counts.emplace(row.name, count_name(db, row.name)).first;
            row.name_n = it->second;
        }
        SQLite::Statement notes(db, NOTE_SQL);
        for (auto& row : rows) row.note = note_of(notes, row.id);
        return rows;
    });
}

struct ChartListing::Reading {
    ReadSnapshot snapshot;
    SQLite::Statement rows;
    SQLite::Statement notes{snapshot.db, NOTE_SQL};
    // name_n of the names met so far: one count per distinct name.
    std::map<std::string, std::int64_t> counts;
    explicit Reading(const std::string& sql) : rows(snapshot.db, sql) {}
};

ChartListing::ChartListing(std::int64_t limit, std::string_view keyword, const std::optional<std::string>& category) {
    std::vector<std::string> binds;
    const std::string sql = list_sql(keyword, category, binds);
    reading_ = std::make_unique<Reading>(sql);
    bind_list(reading_->rows, binds, limit);
}

ChartListing::~ChartListing() = default;

bool ChartListing::each(const std::function<bool(const ChartSummary&)>& each) {
    Reading& r = *reading_;
    while (r.rows.executeStep()) {
        ChartSummary row = summary_of(r.rows);
        auto it = r.counts.find(row.name);
        if (it == r.counts.end()) it = r.counts.emplace(row.name, count_name(r.snapshot.db, row.name)).first;
        row.name_n = it->second;
        row.note = note_of(r.notes, row.id);
        if (!each(row)) return false;
    }
    return true;
}

std::int64_t ChartListing::total() { return count_all(reading_->snapshot.db); }

std::int64_t count_charts() { return operation(Access::read, count_all); }

std::optional<StoredRecord> get_chart(std::int64_t record_id) {
    return operation(Access::read,
                      [&](SQLite::Database& db) { return read_record(db, record_id); });
}

namespace detail {

std::string client_id_of(std::int64_t record_id) {
    return operation(Access::write, [&](SQLite::Database& db) {
        {
            SQLite::Statement q(db, "SELECT client_id FROM charts WHERE id = ?");
            q.bind(1, record_id);
            if (q.executeStep()) {
                std::string key = q.getColumn(0).getString();
                if (!key.empty()) return key;
            }
        }
        std::string key = new_client_id();
        SQLite::Statement u(db, "UPDATE charts SET client_id = ? WHERE id = ?");
        u.bind(1, key);
        u.bind(2, record_id);
        u.exec();
        return key;
    });
}

}  // namespace detail

std::optional<CloudPayload> cloud_payload(std::int64_t record_id) {
    // Two operations one after the other: the lock is not reentrant.
    std::optional<StoredRecord> record = get_chart(record_id);
    if (!record) return std::nullopt;
    CloudPayload payload;
    payload.client_chart_id = client_id_of(record_id);
    payload.title = trim(record->name);
    if (payload.title.empty()) payload.title = NO_NAME_TITLE;
    payload.record = std::move(*record);
    return payload;
}

std::vector<CloudPayload> all_cloud_payloads() {
    std::vector<std::int64_t> ids = operation(Access::read, [](SQLite::Database& db) {
        std::vector<std::int64_t> out;
        SQLite::Statement q(db, "SELECT id FROM charts ORDER BY updated_at DESC, id DESC");
        while (q.executeStep()) out.push_back(q.getColumn(0).getInt64());
        return out;
    });
    std::vector<CloudPayload> payloads;
    payloads.reserve(ids.size());
    for (std::int64_t id : ids)
        if (auto p = cloud_payload(id)) payloads.push_back(std::move(*p));
    return payloads;
}

bool delete_chart(std::int64_t record_id) {
    return operation(Access::write, [&](SQLite::Database& db) {
        SQLite::Statement note(db, "DELETE FROM chart_notes WHERE record_id = ?");
        note.bind(1, record_id);
        note.exec();
        SQLite::Statement q(db, "DELETE FROM charts WHERE id = ?");
        q.bind(1, record_id);
        return q.exec() > 0;
    });
}

std::int64_t clear_all() {
    return operation(Access::write, [](SQLite::Database& db) {
        db.exec("DELETE FROM chart_notes");
        return static_cast<std::int64_t>(db.exec("DELETE FROM charts"));
    });
}


}  // namespace ziwei::app::store
