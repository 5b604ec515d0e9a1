// The local chart store: saved charts and the user's categories in one SQLite
// file, charts.db, inside the data directory.
//
// The interface of eight files: store_location (which file),
// store_schema (schema, migration, the operation skeleton), store_records
// (saved charts, the list's pages and cloud payloads), store_search (the
// list's indexes, the counts kept per category and the full-text index),
// store_notes (a record's note, kept in a table of its own and never sent
// to the cloud), store_categories, store_settings (the user's settings, a
// table of keys and values) and store_backup.
//
// Every public operation runs under one process-wide, non-reentrant lock:
// it brings the database to the current schema first (at first use, and
// again whenever the file is not as this process last left it: removed,
// emptied, replaced or changed by another program), then runs in a
// connection of its own: committed when the operation returns, rolled back
// when it throws (the error goes on to the caller), and closed in both cases. No store function may be called while the lock is
// held, so operations that need other operations (cloud payloads) collect
// what they need, release the lock, and only then call them.
//
// Results are plain records of the values as stored; the routes decide how
// they are shown. Missing records are reported as absent / false / 0, a
// category or note change the store declines as a Refusal with the text to show;
// database failures are thrown (SQLite::Exception, a std::runtime_error),
// their text said in Chinese with SQLite's own words after it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/query/patterns.hpp"
#include "app/query/query.hpp"
#include "app/util/params.hpp"
#include "core/calendar.hpp"
#include "core/models.hpp"

namespace ziwei::app::store {

// Category filter that selects the charts without a category.
inline constexpr std::string_view CAT_NONE = "__none__";

// ---------------------------------------------------------------- columns

// The columns of the charts table, in the order of the current schema. A
// database that an older version made keeps its own order: the migration
// adds the columns it lacks at the end.
enum class Column {
    id,
    created_at,
    updated_at,
    name,
    category,
    gender,
    calendar,
    birth_date,
    birth_time,
    leap,
    longitude,
    city,
    school,
    signature,
    solar_text,
    solar_time,
    lunar_text,
    hour_zhi,
    zi_kind,
    ming_branch,
    ju,
    year_gz,
    month_gz,
    day_gz,
    hour_gz,
    chart_json,
    client_id,
};

// The column's name in the table.
std::string_view column_name(Column column);

// What a list reads of each chart (ChartSummary), in the order a list item
// shows it, before name_n.
inline constexpr std::array<Column, 24> SUMMARY_COLUMNS = {
    Column::id,         Column::created_at, Column::updated_at, Column::name,        Column::category,
    Column::gender,     Column::calendar,   Column::birth_date, Column::birth_time,  Column::leap,
    Column::longitude,  Column::city,       Column::school,     Column::solar_text,  Column::solar_time,
    Column::lunar_text, Column::hour_zhi,   Column::zi_kind,    Column::ming_branch, Column::ju,
    Column::year_gz,    Column::month_gz,   Column::day_gz,     Column::hour_gz};

// What the table says of a birth and of its chart, as stored. Every column is
// NOT NULL but `ju`, which rows that older versions wrote may hold as NULL.
// (A value of another type than its column's, which no version of this
// program writes, reads as SQLite converts it.)
struct ChartColumns {
    std::int64_t id = 0;
    std::string created_at;  // "2024-05-01 08:30:00", local time
    std::string updated_at;
    std::string name;
    std::string category;  // "" = uncategorised
    std::string gender;
    std::string calendar;
    std::string birth_date;
    std::string birth_time;
    std::int64_t leap = 0;
    double longitude = 0;
    std::string city;
    std::string school;
    std::string solar_text;
    std::string solar_time;
    std::string lunar_text;
    std::string hour_zhi;
    std::string zi_kind;
    std::string ming_branch;
    std::optional<std::int64_t> ju;
    std::string year_gz;
    std::string month_gz;
    std::string day_gz;
    std::string hour_gz;
    friend bool operator==(const ChartColumns&, const ChartColumns&) = default;
};

// One line of the history list: the columns above (all but signature,
// chart_json and client_id), how many records in the whole store carry
// the same name, the record's note when it has one, and the casting rules
// it was saved with that are not the defaults (as its signature ends).
struct ChartSummary : ChartColumns {
    std::int64_t name_n = 0;
    std::optional<std::string> note;
    // (parameter, value) in the fixed order of core::school_rules():
    // {"year_boundary", "lichun"}, {"sihua", "zhongzhou"} …; empty for a
    // record cast with the default rules.
    std::vector<std::pair<std::string, std::string>> rules;
    friend bool operator==(const ChartSummary&, const ChartSummary&) = default;
};

// One saved chart with every column.
struct StoredRecord : ChartColumns {
    std::string signature;
    std::string chart_json;  // the chart document's text as it was saved
    std::string client_id;   // "" until a cloud payload is made
    // The table's columns in the file's physical order, chart_json included
    // (a column this program does not know is not read).
    std::vector<Column> columns;
    friend bool operator==(const StoredRecord&, const StoredRecord&) = default;
};

// What the cloud keeps of one record.
struct CloudPayload {
    std::string client_chart_id;  // the record's cross-device key
    std::string title;            // the trimmed name, "未命名" when that is empty
    StoredRecord record;          // as read before a missing key was made
    friend bool operator==(const CloudPayload&, const CloudPayload&) = default;
};

// ---------------------------------------------------------------- records

// A birth as it was entered, beside the typed birth its chart was cast from
// (chart.input): the texts a row keeps as they were received. Views into
// the caller's texts, read during the call only.
struct BirthEntry {
    std::string_view category;  // trimmed of Unicode blanks, "" = uncategorised
    std::string_view calendar;  // "solar" or "lunar"
    std::string_view date;      // the date as entered, lunar or solar
    std::string_view time;      // the clock time as entered, "" when none was
    bool leap = false;          // the lunar month entered is a leap month
};

// Saves a cast chart: `entry` is the birth as entered that cast `chart`,
// `signature` says which birth cast which way (two saves with the same one
// are the same chart), `document` the chart document's JSON text, kept as it
// is. With `dedup`, a record with the same signature (the newest one) is
// refreshed instead of adding a row; it keeps its id, created_at, client_id
// and, when the new category is empty, its category. The category
// registration and the row change commit together.
// Throws ziwei::Error for a category the store does not take (see below).
std::int64_t save_chart(const BirthEntry& entry, std::string_view signature, const core::Chart& chart,
                        std::string_view document, bool dedup = true);

// What a save does when records with the same signature exist.
enum class OnDuplicate {
    update,      // refresh the newest of them, as save_chart with dedup
    new_record,  // add a record all the same, as save_chart without dedup
    // Refresh the newest of them that carries the same name (both trimmed);
    // when none does, write nothing and name the newest of them instead.
    ask,
};

// The record a save with OnDuplicate::ask declined to overwrite.
struct Duplicate {
    std::int64_t id = 0;
    std::string name;  // as stored
    friend bool operator==(const Duplicate&, const Duplicate&) = default;
};

// save_chart above with the choice spelled out: the id saved, or the record
// that made an `ask` save stop (nothing written, no category registered).
std::variant<std::int64_t, Duplicate> save_chart(const BirthEntry& entry, std::string_view signature,
                                                 const core::Chart& chart, std::string_view document,
                                                 OnDuplicate on_duplicate);

// Gives a record another name (trimmed of Unicode white space; "" leaves it
// unnamed) and touches its updated_at, as refiling does; every other column
// stays, the chart document included. True when the record exists.
bool rename_chart(std::int64_t record_id, std::string_view name);

// Summaries, newest change first (then the larger id). `keyword` is matched
// with LIKE "%keyword%" (its own "%" and "_" stay wildcards) against name,
// birth_date, solar_text, lunar_text, zi_kind and category; `category`
// CAT_NONE selects the uncategorised charts, any other text that exact
// category. A negative limit lists everything.
std::vector<ChartSummary> list_charts(std::int64_t limit = 100, std::string_view keyword = "",
                                      const std::optional<std::string>& category = std::nullopt);

std::int64_t count_charts();

// The orders a page of the list can take. Ties are broken by the id, in the
// same direction, so that every order is total and a page can follow on
// from the last row of the one before.
enum class ListSort {
    newest,  // newest change first (list_charts' order)
    oldest,  // oldest change first
    name,    // by name (code point order), then the smaller id
    birth,   // by the birth's solar date and time (earliest first), then the smaller id
};

// Where a page starts: after the row with this id and this sort key (the
// value of the sort's column: updated_at, name or solar_text).
struct ListCursor {
    std::int64_t id = 0;
    std::string key;
    friend bool operator==(const ListCursor&, const ListCursor&) = default;
};

// What a page of the list asks for. `keyword` and `category` filter as in
// list_charts; `find` searches the full-text index (name, city, note,
// category, the birth's dates as list_charts' keyword matches them, and
// 早子时/晚子时), typed in Simplified or Traditional Chinese alike: each
// word of it must start a word of the record, a Chinese word matching
// character for character. The page starts after
// `after` (when set), then skips `offset` rows.
// A search by chart features: each record the other filters select is
// cast again from its saved parameters, with its own rules, and asked the
// query; its layer words read the moment `at` (date, and clock time when
// given). A record that no longer casts matches nothing.
struct ChartFilter {
    query::Query query;
    query::Options options;
    std::optional<core::Date> at;
    std::optional<std::chrono::minutes> at_clock;
};

struct ListQuery {
    std::int64_t limit = 100;
    std::string keyword;
    std::string find;
    std::optional<std::string> category;
    ListSort sort = ListSort::newest;
    std::int64_t offset = 0;
    std::optional<ListCursor> after;
    // With a chart filter, `matched` counts the records it lets through.
    std::shared_ptr<const ChartFilter> chart;
};

// One page of the list, how many records the search and filter find in all
// (paging aside), and where the next page starts (absent after the last).
struct ListPage {
    std::vector<ChartSummary> rows;
    std::int64_t matched = 0;
    std::optional<ListCursor> next;
};

// The rows in the sort's order, each as list_charts gives it. The orders
// and the category filter are read from indexes, and the counts from a
// table kept as records change, so a page costs the same at any depth
// reached through `after`.
ListPage list_page(const ListQuery& query);

// What list_charts gives, read from one read transaction a row at a time,
// so that the whole list of a large history is written out without being
// held whole; other operations go on meanwhile (see BackupExport).
class ChartListing {
public:
    ChartListing(std::int64_t limit, std::string_view keyword, const std::optional<std::string>& category);
    ~ChartListing();
    ChartListing(const ChartListing&) = delete;
    ChartListing& operator=(const ChartListing&) = delete;
    // Hands each summary to `each`, in list_charts' order; stops, false,
    // when `each` returns false. Once per object.
    bool each(const std::function<bool(const ChartSummary&)>& each);
    // count_charts, read in the same transaction.
    std::int64_t total();

private:
    struct Reading;
    std::unique_ptr<Reading> reading_;
};

std::optional<StoredRecord> get_chart(std::int64_t record_id);

// One record's payload, its key made and stored first when it has none; or
// absent.
std::optional<CloudPayload> cloud_payload(std::int64_t record_id);

// The payloads of every record, most recently updated first.
std::vector<CloudPayload> all_cloud_payloads();

// Deleting a record deletes its note with it (here, in clear_all and in
// delete_category's purge), in the same transaction.
bool delete_chart(std::int64_t record_id);

// Deletes every chart (categories stay); the number deleted.
std::int64_t clear_all();

// ---------------------------------------------------------------- categories

// Category names are taken trimmed of Unicode white space; "" means no
// category. CAT_NONE, the list filter's "no category", is no category name:
// adding it, renaming to it or filing a chart under it (set_category, and
// save_chart, which throws the same text) is refused with
// "“__none__”是保留名称，不能用作分类名".

// A category with the number of charts filed under it.
struct CategoryCount {
    std::string category;  // "" = the uncategorised charts
    std::int64_t n = 0;
    friend bool operator==(const CategoryCount&, const CategoryCount&) = default;
};

// A category change the store declined, with the text to show the user.
// Nothing was changed.
struct Refusal {
    std::string message;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

// What a category change did, or why it was declined.
template <class Done>
using Outcome = std::variant<Done, Refusal>;

struct CategoryAdded {
    std::string name;
    bool dup = false;  // it was there already
    friend bool operator==(const CategoryAdded&, const CategoryAdded&) = default;
};

struct CategoryRenamed {
    std::string name;          // the new name
    std::int64_t changed = 0;  // charts moved to it
    bool merged = false;       // it existed before
    friend bool operator==(const CategoryRenamed&, const CategoryRenamed&) = default;
};

struct CategoryDeleted {
    std::string name;
    std::int64_t moved = 0;    // charts made uncategorised
    std::int64_t removed = 0;  // charts deleted
    friend bool operator==(const CategoryDeleted&, const CategoryDeleted&) = default;
};

// Every category by count (largest first), then name by code point; the
// uncategorised bucket ("") always last.
std::vector<CategoryCount> list_categories();

Outcome<CategoryAdded> add_category(std::string_view name);

// Moves old's charts to new (merging when new exists).
Outcome<CategoryRenamed> rename_category(std::string_view old_name, std::string_view new_name);

// Mode "purge" deletes the category's charts; any other mode makes them
// uncategorised.
Outcome<CategoryDeleted> delete_category(std::string_view name, std::string_view mode = "move");

// Refiles one chart ("" = uncategorised); the category is registered even
// when the chart is missing. True when the chart exists.
Outcome<bool> set_category(std::int64_t record_id, std::string_view category);

// ---------------------------------------------------------------- notes

// A note holds at most this many Unicode code points.
inline constexpr std::size_t NOTE_MAX_CHARS = 2000;

// The record's note, absent when it has none (or the record is missing).
std::optional<std::string> get_note(std::int64_t record_id);

// Sets the record's note, trimmed of Unicode white space; an empty note
// deletes it. A longer note than NOTE_MAX_CHARS is refused with
// "备注最多 2000 个字，这段有 {n} 个字". The record's own columns stay
// as they are. True when the record exists (false: nothing written).
Outcome<bool> set_note(std::int64_t record_id, std::string_view note);

// ---------------------------------------------------------------- pairs

// A pairing kept (合盘): two records read together, with a note, in a table
// of its own. A pair lasts as long as both its records; it is listed,
// exported and counted only while both exist.
struct SavedPair {
    std::int64_t id = 0;
    std::int64_t a_id = 0;
    std::int64_t b_id = 0;
    std::string a_name;  // the records' names as stored now
    std::string b_name;
    std::string note;
    std::string created_at;
    std::string updated_at;
    friend bool operator==(const SavedPair&, const SavedPair&) = default;
};

// Keeps the pair of two records (the same record twice too) with a note,
// trimmed, of at most NOTE_MAX_CHARS; gives its id, or the Refusal
// "记录不存在：{id}" for a missing record, or the note's refusal (set_note's
// text). Keeping a pair of the same two records in the same order again
// gives the kept one its new note instead.
Outcome<std::int64_t> save_pair(std::int64_t a_id, std::int64_t b_id, std::string_view note);

// Every kept pair, newest change first (then the larger id).
std::vector<SavedPair> list_pairs();

// True when the pair existed.
bool delete_pair(std::int64_t pair_id);

// ---------------------------------------------------------------- settings

// The user's settings (the page's choices kept between runs): text values
// by key, in a table of their own. The store keeps any key; which keys and
// values are taken is the caller's to decide.
using Settings = std::map<std::string, std::string>;

// Every setting saved; empty when none is.
Settings get_settings();

// Applies `changes` in one transaction, all or nothing: a value sets its
// key, nullopt removes it. Gives every setting saved afterwards.
Settings put_settings(const std::map<std::string, std::optional<std::string>>& changes);

// ---------------------------------------------------------------- user patterns

// The user's own 格局, in a table of their own (a list with names that must
// stay apart, which the settings' key-value rows do not hold), in the order
// they were first kept. Which are taken is the caller's to check
// (query::check_user_pattern).
std::vector<query::UserPattern> user_patterns();

// Keeps `pattern` in place of the one named `old_name` when there is one
// (its place in the list kept), else after the others.
void save_user_pattern(std::string_view old_name, const query::UserPattern& pattern);

// True when a pattern of that name was kept.
bool delete_user_pattern(std::string_view name);

// ---------------------------------------------------------------- backup

// A backup file is one JSON object:
//   {"format": "ziwei-history", "version": 1, "exported_at": "…", "count": n,
//    "records": [{"name", "category", "note", "params", "created_at",
//                 "updated_at", "client_id", "signature", "document"}, …]}
// newest change first, then, when the whole history is exported and the
// user has patterns of their own, "patterns": [{"name", "query"}, …].
// `params` holds the record's birth as the chart route
// takes it (strings by parameter name), `note` is "" when there is none,
// `document` the stored chart document's text as a string.
inline constexpr std::string_view BACKUP_FORMAT = "ziwei-history";
inline constexpr int BACKUP_VERSION = 1;
// The history holds at most this many records: an import that would bring
// it above them is refused.
inline constexpr std::int64_t MAX_RECORDS = 200000;

// The whole history as a backup file's text.
std::string export_backup();

// The records of these ids as a backup file's text, in the whole file's
// order (ids of no record are passed over).
std::string export_backup(const std::vector<std::int64_t>& record_ids);

// The same file read from one read transaction and handed out a piece at a
// time (its head, then each record, then its end), so that a history of any
// size is written out without being held whole. Making one gives every
// record its cross-device key and opens the transaction (throwing what a
// store operation throws); other operations go on meanwhile, and a write
// waits for the transaction to end at its commit (the busy timeout).
class BackupExport {
public:
    // Every record, or only those of `record_ids` (as export_backup(ids)).
    explicit BackupExport(const std::optional<std::vector<std::int64_t>>& record_ids = std::nullopt);
    ~BackupExport();
    BackupExport(const BackupExport&) = delete;
    BackupExport& operator=(const BackupExport&) = delete;
    // Hands every piece to `put` in order; stops, false, when `put` returns
    // false. Once per object.
    bool write(const std::function<bool(std::string_view piece)>& put);

private:
    struct Reading;
    std::unique_ptr<Reading> reading_;
};

// The chart route's parameters that cast the record again with its own
// rules, as the backup file keeps them; absent for a missing record.
std::optional<ParamMap> birth_params(std::int64_t record_id);

// What an import did. A refused file (`error` set) changed nothing.
struct ImportResult {
    std::optional<std::string> error;  // why the whole file was refused
    std::int64_t added = 0;            // records written
    std::int64_t present = 0;          // records the history had already, left alone
    std::int64_t recast = 0;           // of those added, the ones whose document the fresh cast replaced
    std::int64_t refused = 0;          // records that could not be taken
    std::vector<std::string> reasons;  // the first ten refusals, "第 3 条（张三）：…"
    friend bool operator==(const ImportResult&, const ImportResult&) = default;
};

// Reads a backup file's text and adds its records in one transaction. Each
// record is cast again from its params (the file's document is never
// stored: a differing one counts as recast); it keeps its name, category,
// note, times and cross-device key (a key the history already gives
// another record is dropped, a fresh one made when it is needed). A record
// is present when the history held, before the import, a record of the same
// signature that no earlier record of the file matched (so twins come back
// as two). Refused files: one that is not JSON or is cut short, not of
// BACKUP_FORMAT, of a newer version, of another shape, whose count does not
// match its records, or that would bring the history above MAX_RECORDS.
ImportResult import_backup(std::string_view text);

// The same, read from a stream as it comes (an uploaded or given file): the
// records are cast one at a time and wait in a temporary file of SQLite's,
// so a file of any size is imported without being held whole.
ImportResult import_backup_file(std::istream& in);

// The result in words, as the page and the command line show it.
std::string import_summary(const ImportResult& result);

// ---------------------------------------------------------------- read-only use

// From now on every operation of this process opens the file read-only and
// never lays or migrates its schema (a reader beside the program: the MCP
// server without --allow-write). A write is refused as on a read-only disk
// ("历史记录只能读取，不能修改…"), a missing file as one that cannot be
// opened. Call it before the first operation.
void use_read_only();

// A record brought back from the cloud: its cloud key and the text of what
// the cloud keeps of it (its columns and its "chart", as a cloud payload
// sends them).
struct CloudRecord {
    std::string client_chart_id;
    std::string record;
};

// Imports them as a backup file's records are imported (cast again from
// their birth, twins kept apart, the same refusals), in one transaction,
// each under its cloud key. A text that is no such record is refused on its own.
ImportResult import_cloud_records(const std::vector<CloudRecord>& records);

// Saves waiting for the cloud: records whose upload could not reach the
// service, kept (in the history's file, so across restarts) until an upload
// goes through, each for the login (`account`) it was saved under, which
// alone uploads it. Queuing a record again moves it to that login; the list
// is oldest first, and leaves out (and drops) records deleted since; the
// count is 0, and no history is made, where there is no history yet.
void queue_upload(std::int64_t record_id, const std::string& account);
void unqueue_upload(std::int64_t record_id);
std::vector<std::int64_t> queued_uploads(const std::string& account);
std::int64_t queued_count(const std::string& account);

// The cross-device keys the history's records have (a record gets its key
// when it is first uploaded or exported).
std::set<std::string> client_ids();

// ---------------------------------------------------------------- for tests and tools

namespace detail {

// The database's file name in the data folder.
inline constexpr const char* DB_NAME = "charts.db";

// charts.db in the data folder (data_dir), or the file use_database chose.
std::filesystem::path db_path();

// Points the store at another database file and forgets that the schema was
// checked. No operation may be running.
void use_database(const std::filesystem::path& db_file);

// Creates and migrates the schema unless the file is as this process last
// left it; every operation does the same.
void init_db();

// The record's cross-device key (32 lowercase hex digits), made and stored
// when it has none. For a missing record: a fresh key, stored nowhere.
std::string client_id_of(std::int64_t record_id);

}  // namespace detail

}  // namespace ziwei::app::store
