// The chart document: request parameters -> cast chart -> the JSON object
// the page draws, the store keeps and the cloud receives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/params.hpp"
#include "core/models.hpp"

namespace ziwei::app {

// The request parameters read as build_from_params reads them, a lunar date
// already converted: everything a cast needs. Throws as build_from_params.
struct ChartRequest {
    core::BirthInput input;
    std::string school;          // a known display school key
    std::string input_calendar;  // the `calendar` parameter as received
    std::string input_date;      // the `date` parameter as received
    bool input_leap = false;     // `leap` was exactly "1"
};
ChartRequest read_chart_params(const ParamMap& params);

// A date written as the birth date is ("%Y-%m-%d": a four-digit year, month
// and day of one or two digits, the day existing in its month); nullopt otherwise.
std::optional<core::Date> read_date(std::string_view text);
// A date as four-digit year, two-digit month and day joined by "-".
std::string date_text(const core::Date& d);

// Full document with the three input keys. Throws ziwei::Error with the
// message for the user ("农历日期无法转换：…", "日期时间格式不正确：…", or
// the engine's own text).
nlohmann::ordered_json build_from_params(const ParamMap& params);

// The same document as JSON text, written straight from the chart: exactly
// to_json_text(build_from_params(params)), without building the value.
std::string document_text_from_params(const ParamMap& params);

// The document of a cast chart, brightness shown in `school`.
nlohmann::ordered_json chart_to_dict(const core::Chart& chart, std::string_view school = "hengyao");

// One star entry.
nlohmann::ordered_json _star_dict(const core::Star& star, std::string_view school);

}  // namespace ziwei::app
