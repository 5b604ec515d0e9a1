/*
 * Turns store results into ordered JSON, whose members come out in the order they are first set,
 * so the order of the assignments here is the order in the reply. Summaries and records read their
 * common columns through one switch, and records add the three columns it leaves null. Lists run
 * the single-item writer over the rows in the order given. The cloud payload reuses the record's
 * JSON, serialised to text.
 */
#include "app/api/history_json.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "app/util/json.hpp"
#include "app/util/text.hpp"
#include "core/lunisolar.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;
using store::Column;

Json optional_integer(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

// The value of one of the columns that a summary and a record share; null for
// the others.
Json shared_value(const store::ChartColumns& c, Column column) {
    switch (column) {
        case Column::id: return c.id;
        case Column::created_at: return c.created_at;
        case Column::updated_at: return c.updated_at;
        case Column::name: return c.name;
        case Column::category: return c.category;
        case Column::gender: return c.gender;
        case Column::calendar: return c.calendar;
        case Column::birth_date: return c.birth_date;
        case Column::birth_time: return c.birth_time;
        case Column::leap: return c.leap;
        case Column::longitude: return c.longitude;
        case Column::city: return c.city;
        case Column::school: return c.school;
        case Column::solar_text: return c.solar_text;
        case Column::solar_time: return c.solar_time;
        case Column::lunar_text: return c.lunar_text;
        case Column::hour_zhi: return c.hour_zhi;
        case Column::zi_kind: return c.zi_kind;
        case Column::ming_branch: return c.ming_branch;
        case Column::ju: return optional_integer(c.ju);
        case Column::year_gz: return c.year_gz;
        case Column::month_gz: return c.month_gz;
        case Column::day_gz: return c.day_gz;
        case Column::hour_gz: return c.hour_gz;
        case Column::signature:
        case Column::chart_json:
        case Column::client_id: break;
    }
    // Reached by the three columns above and by an enumerator without a case, so a new column
    // shows as null until it gets one.
    return nullptr;
}

// Takes the three columns that shared_value answers with null from the record itself and leaves
// the rest to it.
Json record_value(const store::StoredRecord& r, Column column) {
    switch (column) {
        case Column::signature: return r.signature;
        case Column::chart_json: return r.chart_json;
        case Column::client_id: return r.client_id;
        default: return shared_value(r, column);
    }
}

// The text up to the first line break (CR, LF, NEL, LS or PS), trimmed.
std::string first_line(const std::string& text) {
    std::size_t end = text.find_first_of("\r\n");
    for (const char* other : {"\u0085", "\u2028", "\u2029"}) end = std::min(end, text.find(other));
    return trim(std::string_view(text).substr(0, end));
}

// A whole number of at most `digits` digits at the head of `rest`, removed from it.
std::optional<int> leading_number(std::string_view& rest, std::size_t digits) {
    // Counts one digit past the limit so that a longer number is refused, not split: with a limit
    // of 4, "12345" gives n = 5 and nullopt, and `rest` stays as it was.
    std::size_t n = 0;
    while (n < rest.size() && n < digits + 1 && rest[n] >= '0' && rest[n] <= '9') ++n;
    if (n == 0 || n > digits) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < n; ++i) value = value * 10 + (rest[i] - '0');
    rest.remove_prefix(n);
    return value;
}

// The stored lunar date ("1990-闰4-15", as core::LunarInfo::dashed_text writes
// it) read back; nullopt for a text of another form, such as a row without one.
std::optional<core::LunarInfo> read_lunar_text(std::string_view rest) {
    // For "1990-闰4-15" the year leaves "-闰4-15", the leap mark is removed by its length in bytes,
    // then 4 and 15 are read and nothing remains.
    core::LunarInfo info;
    const auto year = leading_number(rest, 4);
    if (!year || !rest.starts_with('-')) return std::nullopt;
    rest.remove_prefix(1);
    info.is_leap_month = rest.starts_with("闰");
    if (info.is_leap_month) rest.remove_prefix(std::string_view("闰").size());
    const auto month = leading_number(rest, 2);
    if (!month || !rest.starts_with('-')) return std::nullopt;
    rest.remove_prefix(1);
    const auto day = leading_number(rest, 2);
    // Text left after the day refuses the whole date, as does a day above 30, the longest a lunar
    // month can be.
    if (!day || !rest.empty() || *month < 1 || *month > 12 || *day < 1 || *day > 30) return std::nullopt;
    info.year = *year;
    info.month = *month;
    info.day = *day;
    return info;
}

template <class Item, class Write>
Json array_of(const std::vector<Item>& items, Write write) {
    // Starts as an array so that an empty list is written as [] and not null.
    Json out = Json::array();
    for (const auto& item : items) out.push_back(write(item));
    return out;
}

}  // namespace

Json summary_json(const store::ChartSummary& summary) {
    Json out = Json::object();
    for (Column column : store::SUMMARY_COLUMNS)
        out[std::string(store::column_name(column))] = shared_value(summary, column);
    out["name_n"] = summary.name_n;
    // The members from here on are left out, not set to null, when there is nothing to show, so a
    // reader has to test for their presence.
    if (const auto lunar = read_lunar_text(summary.lunar_text)) out["lunar_words"] = lunar->dated_words();
    if (summary.note) out["note"] = first_line(*summary.note);
    if (!summary.rules.empty()) {
        Json rules = Json::object();
        for (const auto& [param, value] : summary.rules) rules[param] = value;
        out["rules"] = std::move(rules);
    }
    return out;
}

Json summaries_json(const std::vector<store::ChartSummary>& summaries) {
    return array_of(summaries, [](const store::ChartSummary& s) { return summary_json(s); });
}

// A member added here also reaches the cloud payload, through chart_json_text.
Json record_json(const store::StoredRecord& record) {
    Json out = Json::object();
    for (Column column : record.columns)
        if (column != Column::chart_json) out[std::string(store::column_name(column))] = record_value(record, column);
    // With exceptions turned off, a text that does not parse gives a discarded value, which is
    // replaced by null below; one damaged or empty chart text therefore does not fail the whole
    // record.
    Json chart = Json::parse(record.chart_json, nullptr, false);
    out["chart"] = chart.is_discarded() ? Json(nullptr) : std::move(chart);
    return out;
}

Json categories_json(const std::vector<store::CategoryCount>& categories) {
    return array_of(categories, [](const store::CategoryCount& c) {
        Json item = Json::object();
        item["category"] = c.category;
        item["n"] = c.n;
        return item;
    });
}

// The caller's outcome type selects among these overloads, so a new kind of outcome needs one of
// its own.
Json outcome_json(const store::CategoryAdded& added) {
    Json out = Json::object();
    out["ok"] = true;
    out["name"] = added.name;
    out["dup"] = added.dup;
    return out;
}

Json outcome_json(const store::CategoryRenamed& renamed) {
    Json out = Json::object();
    out["ok"] = true;
    out["name"] = renamed.name;
    out["changed"] = renamed.changed;
    out["merged"] = renamed.merged;
    return out;
}

Json outcome_json(const store::CategoryDeleted& deleted) {
    Json out = Json::object();
    out["ok"] = true;
    out["name"] = deleted.name;
    out["moved"] = deleted.moved;
    out["removed"] = deleted.removed;
    return out;
}

Json outcome_json(const store::Refusal& refusal) {
    Json out = Json::object();
    out["ok"] = false;
    out["error"] = refusal.message;
    return out;
}

std::string chart_json_text(const store::CloudPayload& payload) { return to_json_text(record_json(payload.record)); }

// chartJson is a string holding JSON, not a nested object, so its quotes are escaped when the
// payload is serialised and a reader has to parse it a second time.
Json payload_json(const store::CloudPayload& payload) {
    Json out = Json::object();
    out["clientChartId"] = payload.client_chart_id;
    out["title"] = payload.title;
    out["chartJson"] = chart_json_text(payload);
    return out;
}

Json payloads_json(const std::vector<store::CloudPayload>& payloads) {
    return array_of(payloads, [](const store::CloudPayload& p) { return payload_json(p); });
}

}  // namespace ziwei::app
