// The local chart store: saved charts and the user's categories in one SQLite
// file, charts.db, inside the data directory.
//
// The interface of four files: store_location (which file),
// store_schema (schema, migration, the operation skeleton), store_records
// (saved charts and cloud payloads) and store_categories.
//
// Every public operation brings the database to the current schema first
// (init_db, once per process), then runs under one process-wide,
// non-reentrant lock in a connection of its own: committed when the operation
// returns, rolled back when it throws (the error goes on to the caller), and
// closed in both cases. No store function may be called while the lock is
// held, so operations that need other operations (cloud payloads) collect
// what they need, release the lock, and only then call them.
//
// Records and list items are ordered JSON objects whose members come in the
// order documented below; the routes send them as they are. Missing records
// are reported as absent / false / 0, category refusals as
// {"ok": false, "error": text}; database failures are thrown
// (SQLite::Exception, a std::runtime_error).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/doc/chart_request.hpp"
#include "core/models.hpp"

namespace ziwei::app::store {

using Json = nlohmann::ordered_json;

// Category filter that selects the charts without a category.
inline constexpr std::string_view CAT_NONE = "__none__";

// ---------------------------------------------------------------- location

// The database's file name in the data folder.
inline constexpr const char* DB_NAME = "charts.db";

// charts.db in the data folder (data_dir), or the file use_database chose.
std::filesystem::path db_path();

// Points the store at another database file and forgets that the schema was
// checked. For tests and tools only; no operation may be running.
void use_database(const std::filesystem::path& db_file);

// Creates and migrates the schema once per process; every operation calls it.
void init_db();

// ---------------------------------------------------------------- records

// Saves a cast chart: `req` is the request that cast `chart`, `document` the
// chart document's JSON text, kept as it is. With `dedup`, a record with the
// same signature (the newest one) is refreshed instead of adding a row; it
// keeps its id, created_at, client_id and, when the new category is empty,
// its category. The category registration and the row change commit together.
std::int64_t save_chart(const ChartRequest& req, const core::Chart& chart, std::string_view document,
                        bool dedup = true);

// Summaries, newest change first: id, created_at, updated_at, name, category,
// gender, calendar, birth_date, birth_time, leap, longitude, city, school,
// solar_text, solar_time, lunar_text, hour_zhi, zi_kind, ming_branch, ju,
// year_gz, month_gz, day_gz, hour_gz, then name_n (records in the whole store
// with that name). `keyword` is matched with LIKE "%keyword%" (its own "%"
// and "_" stay wildcards) against name, birth_date, solar_text, lunar_text,
// zi_kind and category; `category` CAT_NONE selects the uncategorised charts,
// any other text that exact category. A negative limit lists everything.
Json list_charts(std::int64_t limit = 100, std::string_view keyword = "",
                 const std::optional<std::string>& category = std::nullopt);

std::int64_t count_charts();

// Every column in the table's physical order except chart_json, then `chart`
// with the parsed chart document (null when the stored text is not JSON).
std::optional<Json> get_chart(std::int64_t record_id);

// The record's cross-device key (32 lowercase hex digits), made and stored
// when it has none. For a missing record: a fresh key, stored nowhere.
std::string client_id_of(std::int64_t record_id);

// {"clientChartId", "title", "chartJson"} of one record, or absent.
std::optional<Json> cloud_payload(std::int64_t record_id);

// The payloads of every record (an array), most recently updated first.
Json all_cloud_payloads();

bool delete_chart(std::int64_t record_id);

// Deletes every chart (categories stay); the number deleted.
std::int64_t clear_all();

// ---------------------------------------------------------------- categories

// The name trimmed of Unicode white space; "" means no category.
std::string _norm_cat(std::string_view name);

// [{"category", "n"}...]: by count (largest first), then name by code point;
// the uncategorised bucket {"category": "", "n": …} always last.
Json list_categories();

// {"ok", "name", "dup"} or {"ok": false, "error"}.
Json add_category(std::string_view name);

// Moves old's charts to new (merging when new exists):
// {"ok", "name", "changed", "merged"} or {"ok": false, "error"}.
Json rename_category(std::string_view old_name, std::string_view new_name);

// Mode "purge" deletes the category's charts; any other mode makes them
// uncategorised: {"ok", "name", "moved", "removed"} or {"ok": false, "error"}.
Json delete_category(std::string_view name, std::string_view mode = "move");

// Refiles one chart ("" = uncategorised); the category is registered even
// when the chart is missing. True when the chart exists.
bool set_category(std::int64_t record_id, std::string_view category);

}  // namespace ziwei::app::store
