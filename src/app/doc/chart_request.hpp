// A birth as a request gives it: the one reader of the chart parameters
// ("date", "time", "calendar", "leap", "gender", "name", "city",
// "longitude", "tz", "bright", and "category" for saving). Casting, the history's
// duplicate check and its columns all take their values from the record it
// returns, so they can never read the same request two ways.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/util/params.hpp"
#include "app/doc/time_zone.hpp"
#include "core/models.hpp"

namespace ziwei::app {

struct ChartRequest {
    core::BirthInput input;      // what the chart is cast from, a lunar date already converted
    std::string school;          // a known display school key
    std::string input_calendar;  // `calendar` as received ("solar" when absent)
    std::string input_date;      // `date` as received ("2000-01-01" when absent)
    bool input_leap = false;     // `leap` was exactly "1": the month given is a leap month
    std::string time_text;       // `time` as received, "" when absent
    std::string category;        // `category` trimmed of Unicode blanks, "" when absent
    // With `tz`: the birth place's zone and what it says about the clock
    // time, whose offset input.utc_offset carries. Absent: the clock is
    // read at UTC+8 standard time.
    std::optional<ZoneClock> zone;
    // "calendar|date|time|leap|gender|longitude", each as received ("" when
    // absent), and "|tz" after it only when `tz` is given: two saves with the
    // same signature are the same birth.
    std::string signature;
};

// Reads every parameter with its default. Throws ziwei::Error with the
// message for the user: "农历日期无法转换：{date}（{reason}）" or
// "日期时间格式不正确：{date} {time}", "经度（longitude）应在 -180 到 180
// 之间：{longitude}" (a number outside the range; text that is not a number
// is the default 120), or a zone's (see read_zone_clock).
ChartRequest read_chart_params(const ParamMap& params);

// A date written as the birth date is ("%Y-%m-%d": a four-digit year, month
// and day of one or two digits, the day existing in its month); nullopt otherwise.
std::optional<core::Date> read_date(std::string_view text);
// A date as four-digit year, two-digit month and day joined by "-".
std::string date_text(const core::Date& d);

}  // namespace ziwei::app
