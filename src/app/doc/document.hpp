// The chart document: the JSON object the page draws, the history keeps and
// the cloud receives. It only formats a cast chart; every fact in it was
// worked out by the engine (see core::Chart) or read by read_chart_params.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/doc/chart_request.hpp"
#include "app/util/json_writer.hpp"
#include "app/util/params.hpp"
#include "core/models.hpp"

namespace ziwei::app {

// The document as JSON text, written straight from the chart. With `req`,
// meta ends with the three members that record the input as received
// (input_calendar, input_date, input_leap), then, when the request named a
// time zone, the zone's members (tz, utc_offset, dst, and tz_ambiguous when
// the clock time occurs twice), then `shichen` when the request gave one,
// and last, when the request named any of the ten casting rules,
// `year_boundary`, `sihua` (ChartRequest::sihua), `solar_date`, `star_rules`,
// `pan`, `age_rule`, `layer_year_boundary` (the boundary the layers use, the
// chart's when they follow it) and `kuiyue` (the other two, midnight_rule and
// leap_month_rule, stand earlier in meta in every document).
// Stars' grades are shown under chart.input.config.brightness_display.
std::string document_text(const core::Chart& chart, const ChartRequest* req = nullptr);

// Reads the parameters, casts and writes the full document. Throws
// ziwei::Error with the message for the user (see read_chart_params, or the
// engine's own text).
std::string document_text_from_params(const ParamMap& params);

// The same text handed to `sink` as a view into a buffer of this thread,
// valid during the call only: for writers that pass it on at once.
void write_document_from_params(const ParamMap& params, const std::function<void(std::string_view)>& sink);
void write_document_from_params(const ChartParams& params, const std::function<void(std::string_view)>& sink);
// The same with members of the caller's after the document's own (the
// batch's `match`), written by `more` on the chart cast.
using DocumentMore = std::function<void(JsonWriter&, const core::Chart&)>;
void write_document_from_params(const ChartParams& params, const DocumentMore& more,
                                const std::function<void(std::string_view)>& sink);

// The same document as a value, for callers that work on the tree.
nlohmann::ordered_json build_from_params(const ParamMap& params);

}  // namespace ziwei::app
