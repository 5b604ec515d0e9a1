// Saved charts: one row per birth, its summary columns beside the whole
// chart document, and the cloud payloads made from a row.
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "app/doc/chart_request.hpp"
#include "app/store/saved_params.hpp"
#include "app/store/store_db.hpp"
#include "app/util/text.hpp"
#include "base/error.hpp"
#include "core/calendar.hpp"
#include "core/chart.hpp"
#include "core/schools.hpp"
#include "core/yunxian.hpp"

namespace ziwei::app::store {

using namespace detail;

namespace {

// The columns a save writes, in order (see row_values).
constexpr std::array<const char*, 23> COLS = {
    "name",        "category", "gender",    "calendar",   "birth_date", "birth_time", "leap",      "longitude",
    "city",        "school",   "signature", "solar_text", "solar_time", "lunar_text", "hour_zhi",  "zi_kind",
    "ming_branch", "ju",       "year_gz",   "month_gz",   "day_gz",     "hour_gz",    "chart_json"};
// Position of "category" in COLS. save_chart uses it to replace the value that row_values put
// there, so it has to move with the column.
constexpr std::size_t COL_CATEGORY = 1;

// Every column's name, in the order of Column.
constexpr std::array<std::string_view, 27> COLUMN_NAMES = {
    "id",         "created_at", "updated_at", "name",      "category",   "gender",      "calendar",
    "birth_date", "birth_time", "leap",       "longitude", "city",       "school",      "signature",
    "solar_text", "solar_time", "lunar_text", "hour_zhi",  "zi_kind",    "ming_branch", "ju",
    "year_gz",    "month_gz",   "day_gz",     "hour_gz",   "chart_json", "client_id"};
// Catches a column added to the enum without a name here, as long as client_id stays its last
// member. It does not notice two names in swapped places.
static_assert(COLUMN_NAMES.size() == static_cast<std::size_t>(Column::client_id) + 1);

// Columns the keyword is matched against.
constexpr std::array<const char*, 6> KEYWORD_COLS = {"name",       "birth_date", "solar_text",
                                                     "lunar_text", "zi_kind",    "category"};

// Used for the title of a cloud payload; the record itself keeps its empty name.
constexpr const char* NO_NAME_TITLE = "未命名";

// Its parameters are the time, the 23 values of COLS and the id, 25 in all. created_at and
// client_id are not among them, so a record that is saved again keeps both.
const std::string& update_sql() {
    static const std::string sql = "UPDATE charts SET updated_at = ?, " + join(COLS.data(), COLS.size(), " = ?", ", ") +
                                   " WHERE id = ?";
    return sql;
}

// The position found is cast straight to Column, which holds only while COLUMN_NAMES follows the
// enum's order. A name that is not listed gives nothing.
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
            // NULL stays distinct from 0 here; the other columns read a NULL as an empty string or
            // 0.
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

// Tries the columns shared with the list's summaries first and then the three that only a whole
// record carries.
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
    // SELECT * gives the columns as the file has them, so each is identified by its name and not
    // by its position.
    SQLite::Statement q(db, "SELECT * FROM charts WHERE id = ?");
    q.bind(1, record_id);
    if (!q.executeStep()) return std::nullopt;
    StoredRecord record;
    for (int i = 0; i < q.getColumnCount(); ++i) {
        const std::optional<Column> column = column_named(q.getColumnName(i));
        if (!column) continue;
        // Records which columns were present and in what order; a member whose column is not
        // listed here still has its default value.
        record.columns.push_back(*column);
        read_column(record, *column, q.getColumn(i));
    }
    return record;
}

// The casting rules a signature ends with when one of them was not the
// default (as the request reader writes it): "|year_boundary=…|midnight_rule=…
// |leap_rule=…|sihua=…|solar_date=…", then, when one of the later five was
// not, "|star_rules=…|pan=…|age_rule=…|layer_year_boundary=…|kuiyue=…",
// perhaps then "|dst=…". Gives those that are not the default, in the
// order of core::school_rules(); nothing for a signature without that
// ending, or with one that does not read as it.
std::vector<std::pair<std::string, std::string>> rules_in_signature(std::string_view signature) {
    using core::RuleTable;
    // The order in which the signature writes the rules. The result follows core::school_rules()
    // instead, which is why the values are gathered in a map first.
    static constexpr std::array<std::string_view, core::SCHOOL_RULE_COUNT> ORDER = {
        RuleTable<core::YearBoundary>::param,
        RuleTable<core::MidnightRule>::param,
        RuleTable<core::LeapMonthRule>::param,
        RuleTable<core::SihuaKind>::param,
        RuleTable<core::SolarDate>::param,
        RuleTable<core::StarRules>::param,
        RuleTable<core::Pan>::param,
        RuleTable<core::AgeRule>::param,
        RuleTable<core::LayerYearBoundary>::param,
        RuleTable<core::Kuiyue>::param};
    // The first five stand in every such ending, the later five together or not at all.
    constexpr std::size_t FIRST = 5;
    // The last occurrence is taken because the rules form the ending; the same text further
    // forward in the signature is passed over.
    const std::size_t at = signature.rfind(std::string("|").append(ORDER[0]).append("="));
    if (at == std::string_view::npos) return {};
    std::map<std::string_view, std::string_view> values;
    // Every rule starts at its default, the first of its choices, so the later five count as
    // default when the signature leaves them out.
    for (const core::SchoolRule& rule : core::school_rules()) values[rule.param] = rule.choices.front().value;
    std::string_view rest = signature.substr(at + 1);
    // A summer-time reading, when chosen, follows the rules.
    if (const std::size_t dst = rest.rfind("|dst="); dst != std::string_view::npos) rest = rest.substr(0, dst);
    for (std::size_t i = 0; i < ORDER.size(); ++i) {
        // Nothing left after the first five is the short ending and is accepted. If anything is
        // left, all of the later five must follow; an ending that stops after seven meets an empty
        // part without "=" and gives no rules at all.
        if (i == FIRST && rest.empty()) break;
        const std::string_view key = ORDER[i];
        // Takes one "key=value" off the front of `rest`. Without a further "|" the part is all
        // that is left, and `rest` becomes empty for the next round.
        const std::size_t bar = rest.find('|');
        const std::string_view part = rest.substr(0, bar);
        const std::size_t eq = part.find('=');
        if (eq == std::string_view::npos || part.substr(0, eq) != key) return {};
        values[key] = part.substr(eq + 1);
        rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    }
    // Text after the tenth rule means that this is not the ending it looked like, so none of what
    // was read is used.
    if (!rest.empty()) return {};
    std::vector<std::pair<std::string, std::string>> out;
    for (const core::SchoolRule& rule : core::school_rules()) {
        const std::string_view value = values[rule.param];
        // The map holds views into the signature; emplace_back copies the value into a string, so
        // the result outlives the text it came from.
        if (value != rule.choices.front().value) out.emplace_back(rule.param, value);
    }
    return out;
}

std::int64_t count_name(SQLite::Database& db, const std::string& name) {
    // A null name counts as the empty one.
    SQLite::Statement q(db, name.empty() ? "SELECT COUNT(*) FROM charts WHERE name = '' OR name IS NULL"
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
            // monostate is bound as NULL; the other types go to the overload for their own type.
            if constexpr (std::is_same_v<T, std::monostate>) q.bind(index);
            else q.bind(index, v);
        },
        value);
}

// One value per column of COLS, in order. Every value comes from the birth as
// entered or from the chart itself, never from the document's text.
std::vector<SqlValue> row_values(const BirthEntry& entry, std::string_view signature, const core::Chart& chart,
                                 std::string_view document) {
    const core::BirthInput& input = chart.input;
    const core::FourPillars& fp = chart.four_pillars;
    std::vector<SqlValue> values;
    // The values below must keep the order of COLS, since insert_sql and update_sql pair them with
    // columns by position alone.
    values.reserve(COLS.size());
    values.emplace_back(input.name);
    values.emplace_back(std::string(entry.category));
    values.emplace_back(input.gender);
    values.emplace_back(std::string(entry.calendar));
    values.emplace_back(std::string(entry.date));
    values.emplace_back(std::string(entry.time));
    values.emplace_back(std::int64_t{entry.leap ? 1 : 0});
    values.emplace_back(input.longitude);
    values.emplace_back(input.city);
    // The school column holds the text of the brightness rule. request_of_row reads it back as the
    // BRIGHT parameter when a row is cast again.
    values.emplace_back(std::string(core::rule_text(input.config.brightness_display)));
    values.emplace_back(std::string(signature));
    // solar_text is the date and time of the input, solar_time the one the chart was computed for.
    // zi_kind below is derived from the latter.
    values.emplace_back(core::format_minutes(input.solar_datetime));
    values.emplace_back(core::format_minutes(chart.solar_time));
    values.emplace_back(chart.lunar_text());
    values.emplace_back(fp.hour_zhi());
    values.emplace_back(core::zi_shi_kind(core::fractional_hour(chart.solar_time)));
    // ming_branch is the branch of the first palace; a chart without palaces stores an empty text
    // instead of reading past the vector.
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
        // One mark for each of the 23 columns and the three in front, 26 in all. save_chart binds
        // them in that order: both times, the key, then the values.
        for (std::size_t i = 0; i < COLS.size() + 3; ++i) marks += i ? ", ?" : "?";
        return "INSERT INTO charts (created_at, updated_at, client_id, " + join(COLS.data(), COLS.size(), "", ", ") +
               ") VALUES (" + marks + ")";
    }();
    return sql;
}

}  // namespace detail

std::string_view column_name(Column column) { return COLUMN_NAMES[static_cast<std::size_t>(column)]; }

std::int64_t save_chart(const BirthEntry& entry, std::string_view signature, const core::Chart& chart,
                        std::string_view document, bool dedup) {
    // The get cannot fail: a Duplicate is returned only in `ask` mode, and this form passes either
    // `update` or `new_record`.
    return std::get<std::int64_t>(
        save_chart(entry, signature, chart, document, dedup ? OnDuplicate::update : OnDuplicate::new_record));
}

// Writes a chart as a new row or over an earlier one with the same signature. `update` takes the
// newest such row whatever its name, `ask` takes one only when the name agrees too, and
// `new_record` does not look.
std::variant<std::int64_t, Duplicate> save_chart(const BirthEntry& entry, std::string_view signature_text,
                                                 const core::Chart& chart, std::string_view document,
                                                 OnDuplicate on_duplicate) {
    // Thrown, not returned, because the result has room for an id or a Duplicate but not for a
    // Refusal.
    if (auto refusal = reserved_name(category_name(entry.category))) throw Error(refusal->message);
    const std::string now = now_text();
    const std::string signature(signature_text);
    // Prepared before the operation starts, so the module lock is not held while the values are
    // formatted.
    std::vector<SqlValue> values = row_values(entry, signature, chart, document);
    return operation(Access::write, [&](SQLite::Database& db) -> std::variant<std::int64_t, Duplicate> {
        std::optional<std::pair<std::int64_t, std::string>> found;
        if (on_duplicate == OnDuplicate::update) {
            SQLite::Statement q(db, "SELECT id, category FROM charts WHERE signature = ? ORDER BY id DESC LIMIT 1");
            q.bind(1, signature);
            if (q.executeStep()) found.emplace(q.getColumn(0).getInt64(), q.getColumn(1).getString());
        } else if (on_duplicate == OnDuplicate::ask) {
            // The same birth under the same name is the record being saved
            // again; under another name it may be someone else (a twin).
            const std::string name = trim(chart.input.name);
            std::optional<Duplicate> other;
            SQLite::Statement q(db, "SELECT id, category, name FROM charts WHERE signature = ? ORDER BY id DESC");
            q.bind(1, signature);
            // Goes through the rows newest first until a name agrees, remembering the first that
            // differs. With 9 "B" and 7 "A" stored, saving "A" passes 9 and updates 7; saving "C"
            // finds no match, returns 9 as the Duplicate and writes nothing.
            while (!found && q.executeStep()) {
                std::string stored = q.getColumn(2).getString();
                if (trim(stored) == name) found.emplace(q.getColumn(0).getInt64(), q.getColumn(1).getString());
                else if (!other) other = Duplicate{q.getColumn(0).getInt64(), std::move(stored)};
            }
            if (!found && other) return *other;
        }
        // A reference into `values`, so that a category taken over from the found record is what
        // the UPDATE below binds. Saving again without a category therefore does not take the
        // record out of the one it was filed under.
        auto& category = std::get<std::string>(values[COL_CATEGORY]);
        if (found && category.empty() && !found->second.empty()) category = found->second;
        register_category(db, category, now);

        if (found) {
            SQLite::Statement q(db, update_sql());
            int i = 1;
            // The time is parameter 1, the values are 2 to 24 and the id is 25, which is where `i`
            // stands after the loop.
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
        // Made for new rows only. An update keeps the key the record has, so it stays the same
        // record across devices.
        q.bind(i++, new_client_id());
        for (const auto& v : values) bind_value(q, i++, v);
        q.exec();
        return db.getLastInsertRowid();
    });
}

// Changes the name column and the time; signature and chart_json stay as saved. In `ask` mode
// save_chart then compares with the new name. False when no record has that id.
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

// "SELECT <summary columns>, signature FROM charts"
const std::string& summary_select() {
    // The signature is put after the summary columns so that summary_of can read those by their
    // index and find it at SUMMARY_COLUMNS.size().
    static const std::string sql = [] {
        std::string out = "SELECT ";
        for (std::size_t i = 0; i < SUMMARY_COLUMNS.size(); ++i) {
            if (i) out += ", ";
            out += column_name(SUMMARY_COLUMNS[i]);
        }
        return out + ", signature FROM charts";
    }();
    return sql;
}

// The row the statement stands on (its columns those of summary_select),
// without name_n and note.
ChartSummary summary_of(SQLite::Statement& q) {
    ChartSummary row;
    for (std::size_t c = 0; c < SUMMARY_COLUMNS.size(); ++c)
        read_shared(row, SUMMARY_COLUMNS[c], q.getColumn(static_cast<int>(c)));
    // The signature itself is not kept in the summary; it is read for the rules that differ from
    // the default.
    row.rules = rules_in_signature(q.getColumn(static_cast<int>(SUMMARY_COLUMNS.size())).getString());
    return row;
}

constexpr const char* NOTE_SQL = "SELECT note FROM chart_notes WHERE record_id = ?";

// Nothing when the record has no note. The statement is shared by all rows of a list, so it is
// reset before returning; the next bind would fail on it otherwise.
std::optional<std::string> note_of(SQLite::Statement& notes, std::int64_t id) {
    std::optional<std::string> note;
    notes.bind(1, id);
    if (notes.executeStep()) note = notes.getColumn(0).getString();
    notes.reset();
    return note;
}

// name_n counts the whole store, whatever the filters; only the names met
// need counting, each once.
std::int64_t name_count(SQLite::Database& db, std::map<std::string, std::int64_t>& counts, const std::string& name) {
    // The cache belongs to one listing. Ten rows of the same name cost one COUNT, and every row
    // shows the same number.
    auto it = counts.find(name);
    if (it == counts.end()) it = counts.emplace(name, count_name(db, name)).first;
    return it->second;
}

void bind_all(SQLite::Statement& q, const std::vector<SqlValue>& binds) {
    int i = 1;
    for (const auto& b : binds) bind_value(q, i++, b);
}

// The summaries a list query selects, with their name counts and notes.
std::vector<ChartSummary> read_summaries(SQLite::Database& db, const std::string& sql,
                                         const std::vector<SqlValue>& binds) {
    std::vector<ChartSummary> rows;
    {
        // The block closes the list query before the counts and notes are read, so a single
        // statement is open at a time on that path.
        SQLite::Statement q(db, sql);
        bind_all(q, binds);
        while (q.executeStep()) rows.push_back(summary_of(q));
    }
    std::map<std::string, std::int64_t> counts;
    for (auto& row : rows) row.name_n = name_count(db, counts, row.name);
    SQLite::Statement notes(db, NOTE_SQL);
    for (auto& row : rows) row.note = note_of(notes, row.id);
    return rows;
}

// The keyword's LIKE test over KEYWORD_COLS, its patterns added to `binds`.
std::string keyword_condition(std::string_view keyword, std::vector<SqlValue>& binds) {
    // The pattern is added once per column because each "LIKE ?" has a parameter of its own. It
    // must be called at the point where the condition enters the SQL, or the values would no
    // longer line up with their marks.
    const std::string pattern = "%" + std::string(keyword) + "%";
    binds.insert(binds.end(), KEYWORD_COLS.size(), pattern);
    return "(" + join(KEYWORD_COLS.data(), KEYWORD_COLS.size(), " LIKE ?", " OR ") + ")";
}

// Gives an empty string for no conditions, so it can be appended in any case; two conditions a and
// b give " WHERE a AND b".
std::string where(const std::vector<std::string>& conditions) {
    std::string out;
    for (std::size_t i = 0; i < conditions.size(); ++i) out += (i ? " AND " : " WHERE ") + conditions[i];
    return out;
}

// `column` is put into the SQL as text, since a column name cannot be bound. It comes from the
// literals in sort_way.
struct SortWay {
    const char* column;
    bool descending;
};

SortWay sort_way(ListSort sort) {
    switch (sort) {
        case ListSort::newest: return {"updated_at", true};
        case ListSort::oldest: return {"updated_at", false};
        case ListSort::name: return {"name", false};
        case ListSort::birth: return {"solar_text", false};
    }
    return {"updated_at", true};
}

// Must return the member for the very column that sort_way names: the value goes into the cursor
// and is compared with that column on the next page.
const std::string& sort_key(const ChartSummary& row, ListSort sort) {
    switch (sort) {
        case ListSort::newest:
        case ListSort::oldest: return row.updated_at;
        case ListSort::name: return row.name;
        case ListSort::birth: return row.solar_text;
    }
    return row.updated_at;
}

// The parameters that cast a row again: those its signature holds as
// received, when they give the same signature back; else (a row an older
// program wrote) its birth columns.
ChartRequest request_of_row(SQLite::Statement& q) {
    // The view points into memory owned by SQLite and is good only while the statement stays on
    // this row. A NULL column gives an empty view.
    const auto text = [&](int c) {
        const SQLite::Column col = q.getColumn(c);
        return std::string_view(static_cast<const char*>(col.getBlob()), static_cast<std::size_t>(col.getBytes()));
    };
    // The column numbers here are those of the SELECT in chart_page: 1 signature, 2 school, 3 to 8
    // the birth columns. A change there has to be made here as well.
    const std::string_view signature = text(1);
    ChartParams params;
    const bool signed_params = each_signed_param(signature, [&](std::string_view name, std::string_view value, bool) {
        if (const int f = ChartParams::field_of(name); f >= 0) params.set(static_cast<ChartParams::Field>(f), value);
    });
    params.set(ChartParams::BRIGHT, text(2));
    if (signed_params) {
        try {
            ChartRequest req = read_chart_params(params);
            // Parameters that can be read may still stand for another birth or other rules, so
            // they count only if they reproduce the stored signature exactly. A mismatch or an
            // exception leads to the columns below.
            if (req.signature == signature) return req;
        } catch (const std::exception&) {
        }
    }
    // A fresh set, so that nothing from the failed attempt with the signature is carried over.
    ChartParams columns;
    columns.set(ChartParams::BRIGHT, text(2));
    columns.set(ChartParams::CALENDAR, text(3));
    columns.set(ChartParams::DATE, text(4));
    columns.set(ChartParams::TIME, text(5));
    if (q.getColumn(6).getInt64() == 1) columns.set(ChartParams::LEAP, "1");
    columns.set(ChartParams::GENDER, text(7));
    char longitude[32];
    // Ten significant digits give the number as it was typed, "116.4" for 116.4, without the tail
    // a binary fraction shows at full precision. The longest such text fits well within 32 bytes.
    std::snprintf(longitude, sizeof longitude, "%.10g", q.getColumn(8).getDouble());
    columns.set(ChartParams::LONGITUDE, longitude);
    // May throw for a row that cannot be read this way either; chart_page catches it and treats
    // the record as no match.
    return read_chart_params(columns);
}

// A page of the records the chart filter lets through, among those the
// other conditions select: every selected record is cast again and asked,
// in the list's order, so that `matched` counts them all and the page is
// the one the cursor and offset name.
ListPage chart_page(SQLite::Database& db, const ListQuery& query, const SortWay& way,
                    const std::vector<std::string>& conditions, const std::vector<SqlValue>& binds) {
    const ChartFilter& filter = *query.chart;
    const std::string dir = way.descending ? " DESC" : "";
    // Selected as the tenth column, it tells for each row whether it lies past the cursor. Without
    // a cursor the constant 1 lets every row through. It is a column and not a condition because
    // rows before the cursor still count towards `matched`.
    std::string after = "1";
    std::vector<SqlValue> values;
    if (query.after) {
        // The id settles equal keys. Going down from the cursor (t, 40), a row with key t and id
        // 39 gives 1, while id 41 gives 0.
        after = std::string("(") + way.column + ", id) " + (way.descending ? "<" : ">") + " (?, ?)";
        values.emplace_back(query.after->key);
        values.emplace_back(query.after->id);
    }
    // The cursor's values come first because its marks stand in the select list, ahead of those in
    // WHERE.
    values.insert(values.end(), binds.begin(), binds.end());
    SQLite::Statement q(
        db, "SELECT id, signature, school, calendar, birth_date, birth_time, leap, gender, longitude, " + after +
                " FROM charts" + where(conditions) + " ORDER BY " + way.column + dir + ", id" + dir);
    bind_all(q, values);
    ListPage page;
    std::vector<std::int64_t> ids;
    std::int64_t skipped = 0;
    // One chart is reused for all rows and calls on this thread. When casting throws, `hit` is
    // false, so whatever is left in it is not asked.
    thread_local core::Chart chart;
    while (q.executeStep()) {
        bool hit = false;
        try {
            const ChartRequest req = request_of_row(q);
            core::build_chart(req.input, chart);
            std::optional<core::Yunxian> layers;
            // The layers are computed only when the filter needs a moment and one was given;
            // otherwise evaluate receives a null pointer.
            if (filter.query.needs_moment() && filter.at) layers = core::yunxian(chart, *filter.at, filter.at_clock);
            hit = query::evaluate(filter.query, chart, layers ? &*layers : nullptr, filter.options);
        } catch (const std::exception&) {
            hit = false;  // a record that no longer casts, or whose layers the moment misses
        }
        if (!hit) continue;
        // Counted before cursor, offset and limit are looked at, and the loop does not stop at a
        // full page. With 5 hits, offset 1 and limit 2, the second and third are kept and
        // `matched` is 5.
        ++page.matched;
        if (q.getColumn(9).getInt64() == 0) continue;  // before the cursor
        if (skipped < query.offset) {
            ++skipped;
            continue;
        }
        // A negative limit takes every hit. A limit of 0 takes none, and the page returned below
        // then carries just the count.
        if (query.limit < 0 || static_cast<std::int64_t>(ids.size()) < query.limit)
            ids.push_back(q.getColumn(0).getInt64());
    }
    if (ids.empty()) return page;
    std::string in;
    std::vector<SqlValue> id_values;
    for (std::int64_t id : ids) {
        in += in.empty() ? "?" : ", ?";
        id_values.emplace_back(id);
    }
    // IN does not keep the order of the ids, so the rows are sorted again in the same way as the
    // first query.
    page.rows = read_summaries(
        db, summary_select() + " WHERE id IN (" + in + ") ORDER BY " + way.column + dir + ", id" + dir, id_values);
    // A full page gets a cursor even if it happens to be the last: with 4 matches and limit 2 the
    // second page has one too, and the third comes back empty.
    if (query.limit > 0 && static_cast<std::int64_t>(page.rows.size()) == query.limit)
        page.next = ListCursor{page.rows.back().id, sort_key(page.rows.back(), query.sort)};
    return page;
}

}  // namespace

namespace {

// list_charts' query, its values (the limit last) added to `binds`.
std::string list_sql(std::int64_t limit, std::string_view keyword, const std::optional<std::string>& category,
                     std::vector<SqlValue>& binds) {
    std::vector<std::string> conditions;
    if (!keyword.empty()) conditions.push_back(keyword_condition(keyword, binds));
    if (category) {
        conditions.emplace_back("category = ?");
        // CAT_NONE asks for the uncategorised charts, which are stored with an empty category. An
        // absent category adds no condition at all.
        binds.emplace_back(*category == CAT_NONE ? std::string() : *category);
    }
    std::string sql = summary_select() + where(conditions);
    // A keyword can only be tested on the row itself. Walking the rows in
    // index order would fetch each one at random (several times slower than
    // a straight pass when few rows match), so "+" keeps the index out of the
    // ordering and the rows are read once, in file order, then sorted.
    sql += keyword.empty() ? " ORDER BY updated_at DESC, id DESC LIMIT ?"
                           : " ORDER BY +updated_at DESC, id DESC LIMIT ?";
    // Goes last because LIMIT is the last mark in the SQL. SQLite reads a negative limit as no
    // limit.
    binds.emplace_back(limit);
    return sql;
}

}  // namespace

std::vector<ChartSummary> list_charts(std::int64_t limit, std::string_view keyword,
                                      const std::optional<std::string>& category) {
    std::vector<SqlValue> binds;
    const std::string sql = list_sql(limit, keyword, category, binds);
    return operation(Access::read, [&](SQLite::Database& db) { return read_summaries(db, sql, binds); });
}

// The members are destroyed in reverse order, so both statements are finalised before the snapshot
// closes its database. `snapshot` therefore has to stay first; the statements are also prepared on
// its connection.
struct ChartListing::Reading {
    ReadSnapshot snapshot;
    SQLite::Statement rows;
    SQLite::Statement notes{snapshot.db, NOTE_SQL};
    std::map<std::string, std::int64_t> counts;  // name_n of the names met so far
    explicit Reading(const std::string& sql) : rows(snapshot.db, sql) {}
};

ChartListing::ChartListing(std::int64_t limit, std::string_view keyword, const std::optional<std::string>& category) {
    std::vector<SqlValue> binds;
    const std::string sql = list_sql(limit, keyword, category, binds);
    reading_ = std::make_unique<Reading>(sql);
    // Binding copies the strings, so `binds` may go out of scope while the rows are still to be
    // read.
    bind_all(reading_->rows, binds);
}

// Defined here because unique_ptr needs the complete Reading to destroy it, and that type is known
// only in this file.
ChartListing::~ChartListing() = default;

// Hands over one row at a time instead of building the whole list. Counts and notes are read on
// the snapshot's own connection, so they agree with the rows even when the callback is slow. False
// means that the callback stopped the listing.
bool ChartListing::each(const std::function<bool(const ChartSummary&)>& each) {
    Reading& r = *reading_;
    while (r.rows.executeStep()) {
        ChartSummary row = summary_of(r.rows);
        row.name_n = name_count(r.snapshot.db, r.counts, row.name);
        row.note = note_of(r.notes, row.id);
        if (!each(row)) return false;
    }
    return true;
}

// Counted in the same snapshot as the rows; it is the number in the whole history, whatever
// keyword, category or limit was given.
std::int64_t ChartListing::total() { return total_count(reading_->snapshot.db); }

ListPage list_page(const ListQuery& query) {
    // An empty result turns the full-text condition off. The write operation below has an empty
    // body because in_connection runs index_pending before any write commits.
    const std::string match = search_query(query.find);
    // Another program may have changed rows since this one last indexed
    // them: a write brings the index up to date first.
    if (!match.empty() && operation(Access::read, [](SQLite::Database& db) { return search_behind(db); }))
        operation(Access::write, [](SQLite::Database&) {});

    // Three cases from here on: absent for every chart, "" for the uncategorised ones, else the
    // name itself.
    const std::optional<std::string> category = query.category
                                                    ? std::optional<std::string>(
                                                          *query.category == CAT_NONE ? std::string() : *query.category)
                                                    : std::nullopt;
    const SortWay way = sort_way(query.sort);
    const std::string dir = way.descending ? " DESC" : "";

    // Count and rows are read in one transaction, so they describe the same state of the history.
    return operation(Access::read, [&](SQLite::Database& db) {
        ListPage page;
        // How many rows the category, or else the whole history, holds. It serves as the match
        // count when nothing else filters and as the length of the walk estimated below.
        const std::int64_t scope = category ? category_count(db, *category) : total_count(db);

        // The filters, as conditions with their values; `found` marks where
        // the full-text one goes.
        std::vector<std::string> conditions;
        // Grows in step with `conditions`: each condition adds its values as it is added, so that
        // marks and values keep the same order.
        std::vector<SqlValue> binds;
        if (!query.keyword.empty()) conditions.push_back(keyword_condition(query.keyword, binds));
        if (category) {
            conditions.emplace_back("category = ?");
            binds.emplace_back(*category);
        }
        const std::string found = "id IN (SELECT rowid FROM chart_search WHERE chart_search MATCH ?)";
        // SQL cannot evaluate a chart filter, so chart_page casts each record the other conditions
        // let through and does its own counting and paging.
        if (query.chart) {
            std::vector<std::string> all = conditions;
            std::vector<SqlValue> values = binds;
            if (!match.empty()) {
                all.push_back(found);
                values.emplace_back(match);
            }
            return chart_page(db, query, way, all, values);
        }

        if (match.empty() && query.keyword.empty()) {
            page.matched = scope;
        } else if (!match.empty() && conditions.empty()) {
            // With the search as the sole condition the full-text table can be counted alone,
            // without touching charts.
            SQLite::Statement q(db, "SELECT COUNT(*) FROM chart_search WHERE chart_search MATCH ?");
            q.bind(1, match);
            q.executeStep();
            page.matched = q.getColumn(0).getInt64();
        } else {
            // Copies, because `conditions` itself receives the full-text test further down, in the
            // form that suits the way the rows are fetched.
            std::vector<std::string> all = conditions;
            std::vector<SqlValue> values = binds;
            if (!match.empty()) {
                all.push_back(found);
                values.emplace_back(match);
            }
            SQLite::Statement q(db, "SELECT COUNT(*) FROM charts" + where(all));
            for (std::size_t i = 0; i < values.size(); ++i) bind_value(q, static_cast<int>(i) + 1, values[i]);
            q.executeStep();
            page.matched = q.getColumn(0).getInt64();
        }
        // A limit of 0 asks for the count alone. Leaving here on no matches also keeps the
        // estimate below from dividing by 0.
        if (page.matched == 0 || query.limit == 0) return page;

        // Rows come in the order of an index unless few of them match: then
        // the matches are fetched by id and sorted, cheaper than walking
        // the index past all the rows that do not match.
        bool in_index_order = query.keyword.empty();
        if (!match.empty()) {
            // The rows up to the page's end (no sum that could overflow).
            const std::int64_t skipped = std::clamp<std::int64_t>(query.offset, 0, page.matched);
            // The number of matches to pass before the page is complete. For 100 matches and
            // offset 20, limit 50 gives 70, and limit 90 exceeds the 80 that remain and gives 100.
            const std::int64_t wanted = query.limit < 0 || query.limit > page.matched - skipped ? page.matched
                                                                                                : skipped + query.limit;
            // Rows to walk if the matches lie evenly spread. Of 10000 rows with 100 matches, 50
            // wanted ones take about 5000 steps, over 8 * 100, so the matches are fetched by id.
            // With 5000 matches it is 100 steps and the index is walked.
            const double walked = static_cast<double>(wanted) * static_cast<double>(scope) /
                                  static_cast<double>(page.matched);
            in_index_order = walked < 8.0 * static_cast<double>(page.matched);
            // "+" keeps SQLite from fetching by id when the index is walked.
            conditions.push_back(in_index_order ? "+" + found : found);
            binds.emplace_back(match);
        }
        if (query.after) {
            // Added after the count was taken, so `matched` stays the total for every page and
            // does not shrink as the cursor moves on.
            conditions.push_back(std::string("(") + way.column + ", id) " + (way.descending ? "<" : ">") + " (?, ?)");
            binds.emplace_back(query.after->key);
            binds.emplace_back(query.after->id);
        }
        const std::string sql = summary_select() + where(conditions) + " ORDER BY " + (in_index_order ? "" : "+") +
                                way.column + dir + ", id" + dir + " LIMIT ? OFFSET ?";
        binds.emplace_back(query.limit);
        // A negative offset counts as 0, which is also its effect in chart_page.
        binds.emplace_back(std::max<std::int64_t>(query.offset, 0));
        page.rows = read_summaries(db, sql, binds);
        if (query.limit > 0 && static_cast<std::int64_t>(page.rows.size()) == query.limit)
            page.next = ListCursor{page.rows.back().id, sort_key(page.rows.back(), query.sort)};
        return page;
    });
}

std::int64_t count_charts() { return operation(Access::read, total_count); }

std::optional<StoredRecord> get_chart(std::int64_t record_id) {
    return operation(Access::read, [&](SQLite::Database& db) { return read_record(db, record_id); });
}

namespace detail {

// Returns the record's key, making and storing one if it is NULL or empty. Looking and storing
// share a write transaction, so two callers cannot end up with different keys. updated_at is left
// alone, so this does not reorder the list. For an id without a record the key returned is stored
// nowhere.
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
    // Returning here also keeps client_id_of from making a key for a record that does not exist.
    if (!record) return std::nullopt;
    CloudPayload payload;
    // The record above was read before a missing key was made, so client_chart_id is the member
    // sure to hold it.
    payload.client_chart_id = client_id_of(record_id);
    payload.title = trim(record->name);
    if (payload.title.empty()) payload.title = NO_NAME_TITLE;
    // Moved last, since the title is taken from the record's name.
    payload.record = std::move(*record);
    return payload;
}

std::set<std::string> client_ids() {
    return operation(Access::read, [](SQLite::Database& db) {
        std::set<std::string> out;
        SQLite::Statement q(db, "SELECT client_id FROM charts WHERE client_id IS NOT NULL AND client_id != ''");
        while (q.executeStep()) out.insert(q.getColumn(0).getString());
        return out;
    });
}

std::vector<CloudPayload> all_cloud_payloads() {
    // The ids are read first and the operation ended, because cloud_payload takes the module lock
    // itself. A record deleted in the meantime gives no payload and is left out.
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

// Removes the note and the chart in one transaction, so neither goes without the other. The result
// tells of the chart alone. Pairs that name the record stay in their table, where the joins of
// list_pairs pass over them.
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
    return operation(Access::write, [](SQLite::Database& db) { return clear_charts(db); });
}

}  // namespace ziwei::app::store
