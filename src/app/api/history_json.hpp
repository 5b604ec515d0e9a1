// How the history routes and the cloud relay show what the store returns.
//
// A record is an object with a member per column, named as the column and in
// the order of the file's own columns (a database an older version made keeps
// its order), chart_json left out and `chart` last: the parsed chart
// document, null when the stored text is not JSON. A list item has the
// summary's columns in the order of the current schema, then `name_n`, then
// `lunar_words` (the stored lunar date as core::LunarInfo::words words it:
// "庚午年五月十二日") only when the row has one, then `note` (the note's first line) only when the record has a note, then
// `rules` only when the record was cast with a rule that is not the default:
// {"year_boundary": "lichun", "sihua": "zhongzhou", …}, those rules alone by
// parameter name, in the fixed order of core::school_rules().
// Values are written as stored: texts as strings, id, leap and ju as
// integers (ju null when the row has none), longitude as a number with a
// fraction.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/store/store.hpp"

namespace ziwei::app {

// {"id", "created_at", …, "hour_gz", "name_n"[, "lunar_words"][, "note"][, "rules"]}
nlohmann::ordered_json summary_json(const store::ChartSummary& summary);
// An array of summary_json.
nlohmann::ordered_json summaries_json(const std::vector<store::ChartSummary>& summaries);

// The whole record as described above.
nlohmann::ordered_json record_json(const store::StoredRecord& record);

// [{"category", "n"}…], in the store's order.
nlohmann::ordered_json categories_json(const std::vector<store::CategoryCount>& categories);

// {"ok": true, "name", "dup"}
nlohmann::ordered_json outcome_json(const store::CategoryAdded& added);
// {"ok": true, "name", "changed", "merged"}
nlohmann::ordered_json outcome_json(const store::CategoryRenamed& renamed);
// {"ok": true, "name", "moved", "removed"}
nlohmann::ordered_json outcome_json(const store::CategoryDeleted& deleted);
// {"ok": false, "error"}
nlohmann::ordered_json outcome_json(const store::Refusal& refusal);

// The payload's `chartJson`: the record_json of its record as JSON text.
std::string chart_json_text(const store::CloudPayload& payload);
// {"clientChartId", "title", "chartJson"}
nlohmann::ordered_json payload_json(const store::CloudPayload& payload);
// An array of payload_json.
nlohmann::ordered_json payloads_json(const std::vector<store::CloudPayload>& payloads);

}  // namespace ziwei::app
