// The replies of the time-layer route ("/api/luck") and the flying route
// ("/api/flying"): a chart cast from the parameters of the chart route, read
// for a date or for its palaces' flights, as JSON objects with members in a
// fixed order. The command-line caster prints the same objects, except the
// decade list, which only the page's bar needs.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/util/params.hpp"
#include "core/calendar.hpp"
#include "core/feixing.hpp"
#include "core/models.hpp"
#include "core/yunxian.hpp"

namespace ziwei::app {

// The `at` parameter as a date, written as the birth date is; today's local
// date when it is absent. Throws ziwei::Error "流年日期格式不正确：{at}".
core::Date read_at_param(const ParamMap& params);
// A moment the time-layer route reads: a date and, when asked, a clock
// time of it; `text` is what the reply echoes (the date as date_text writes
// it, then the asked separator and HH:MM).
struct LayerMoment {
    core::Date date;
    std::optional<std::chrono::minutes> clock;
    std::string text;
};
// `at` as a date ("2025-06-01") or a date and a clock time
// ("2025-06-01T09:30", "2025-06-01 09:30"; hour 0-23, minute 0-59); today's
// local date when absent. Throws ziwei::Error "流年日期格式不正确：{at}" for
// a bad date, "流年时间格式不正确：{at}" for a good date with a bad time.
LayerMoment read_at_moment(const ParamMap& params);
// read_period_param with the clock time of read_at_moment.
LayerMoment read_period_moment(const ParamMap& params);

// The date a layer request reads: `year`, a lunar year, read on its first
// day (any day of it reads the same layers); else `at` as read_at_param
// reads it. Throws ziwei::Error "流年年份不正确：{year}" for a year that is
// not a whole number, "流年年份与流年日期只能给一个" when both are given, and
// the lunar calendar's error for a year outside it.
core::Date read_period_param(const ParamMap& params);

// {at, lunar_year, year_ganzhi, nominal_age, decade, minor, year, doujun,
// month, day, hour}. Each of the first three layers is {branch, stem,
// ganzhi, [start_age, end_age, childhood,] sihua, palace_names, [stars]},
// ganzhi being its stem and branch ("己丑"); the decade is null past the
// last decade period. Each of month, day and hour is {branch, stem, ganzhi,
// sihua, palace_names, stars}, ganzhi being its own pillar; the day then
// carries lunar_date, the lunar month and day of `at` in words ("闰四月初六").
// The hour is null without a clock time. `at` is `at_text`, or the date
// when that is empty.
nlohmann::ordered_json luck_to_dict(const core::Yunxian& layers, const std::string& at_text = {});
// [{start_age, end_age, branch, childhood, years: [{year, ganzhi, age}, …],
// ganzhi}, …] youngest first; branch and the decade palace's ganzhi ("己丑")
// are null for the childhood limit.
nlohmann::ordered_json decades_to_dict(const std::vector<core::DaxianSpan>& spans);
// The oldest age xiaoxian_ages_to_dict lists.
inline constexpr int XIAOXIAN_LAST_AGE = 120;
// [{name, branch, ages: [5, 17, 29, …]}, …] in palace order (命宫 first):
// the nominal ages 1 to XIAOXIAN_LAST_AGE at which the minor limit stands
// on each palace.
nlohmann::ordered_json xiaoxian_ages_to_dict(const core::Chart& chart);
// {palaces: [{name, branch, stem, flies, self, chong}, …]} in palace order.
nlohmann::ordered_json flying_to_dict(const std::array<core::PalaceFlights, 12>& flights);

// The replies from request parameters. Throw ziwei::Error with the message
// for the user, as build_from_params does.
//
// luck_from_params: luck_to_dict for the moment of read_period_moment (what the
// caster prints); luck_reply_from_params: the same members, then `decades`,
// the chart's decade list, `xiaoxian_ages` and `shichen_name` (the reply of
// "/api/luck").
nlohmann::ordered_json luck_from_params(const ParamMap& params);
nlohmann::ordered_json luck_reply_from_params(const ParamMap& params);
// What luck_reply_from_params reads and casts, for the faces that show more
// of the same layers (the MCP server's time_layers): the chart, its layers
// at the moment asked, and that moment's text.
struct LayerReading {
    core::Chart chart;
    core::Yunxian layers;
    std::string at_text;
};
LayerReading read_layers_from_params(const ParamMap& params);
// luck_reply_from_params of what was read.
nlohmann::ordered_json luck_reply(const LayerReading& reading);
// The months of the lunar year `year` for the page's month bar and date
// field: {year, months: [{month, leap, first, last, name}, …]} in calendar
// order, a leap month after the month whose number it carries; first and
// last are solar dates, name the month's words ("正月", "闰四月"). Throws
// ziwei::Error "农历年份不正确：{year}" for a year that is not a whole
// number, and the lunar calendar's error outside it.
nlohmann::ordered_json lunar_months_from_params(const ParamMap& params);
// The days of one lunar month for the page's day choice: {year, month,
// leap, name, days: [{day, name, date, ganzhi}, …]} from `year`, `month`
// (1-12) and `leap` ("1" for the leap month, "0" or absent for the other);
// name is the month's ("闰四月") or the day's ("初一") words, date its solar
// date and ganzhi the day's pillar. Throws ziwei::Error "农历年份不正确：{year}",
// "农历月份不正确：{month}（应为 1 到 12）", "闰月（leap）应为 0 或 1：{leap}",
// and the lunar calendar's error for a month it does not have (a leap month
// the year lacks) or a year outside it.
nlohmann::ordered_json lunar_month_days_from_params(const ParamMap& params);

// `layer`: "natal" (the default), "decade" or "year", read at the date of
// read_period_param; throws "飞化层次不正确：{layer}" for another, and
// "流年日期已过最后一个大限：{date}" for the decade layer past the last decade.
nlohmann::ordered_json flying_from_params(const ParamMap& params);
// The flights flying_from_params writes, for a text of them.
std::array<core::PalaceFlights, 12> flights_from_params(const ParamMap& params);

}  // namespace ziwei::app
