// The reply of "/api/extras" and of `ziwei-cast --extras`: what a board shows
// besides the stars (see core/extras), cast from the chart route's
// parameters, as a JSON object with members in a fixed order.
#pragma once

#include <nlohmann/json.hpp>

#include "app/util/params.hpp"
#include "core/extras.hpp"
#include "core/models.hpp"

namespace ziwei::app {

// {ming_zhu, shen_zhu, laiyin, shengxiao, nayin, bazi {year, month, day,
// hour}, palaces: twelve {branch, changsheng, boshi, suiqian, jiangqian,
// borrowed [names]} from 子 to 亥, with `chart` (the chart the extras are
// of) its centre's words: lunar_words (core::LunarInfo::words), ju_name and
// solar_date_note (the lines of core::solar_date_lines, most often none),
// and, when extras.year is set, year {branch, palaces: twelve {branch,
// suiqian, jiangqian}}}.
nlohmann::ordered_json extras_to_dict(const core::ChartExtras& extras, const core::Chart* chart = nullptr);

// The reply from request parameters: the chart of read_chart_params and,
// when `at` (or `year`, as "/api/luck" takes it) is given, the rings of the
// year that date falls in (the year layer of "/api/luck"), with the chart's
// centre words. Throws
// ziwei::Error with the message for the user, the same as those routes'.
nlohmann::ordered_json extras_from_params(const ParamMap& params);

}  // namespace ziwei::app
