// The reply of "/api/extras" and of `ziwei-cast --extras`: what a board shows
// besides the stars (see core/extras), cast from the chart route's
// parameters, as a JSON object with members in a fixed order.
#pragma once

#include <nlohmann/json.hpp>

#include "app/util/params.hpp"
#include "core/extras.hpp"

namespace ziwei::app {

// {ming_zhu, shen_zhu, laiyin, shengxiao, nayin, bazi {year, month, day,
// hour}, palaces: twelve {branch, changsheng, boshi, suiqian, jiangqian,
// borrowed [names]} from 子 to 亥, and, when extras.year is set, year
// {branch, palaces: twelve {branch, suiqian, jiangqian}}}.
nlohmann::ordered_json extras_to_dict(const core::ChartExtras& extras);

// The reply from request parameters: the chart of read_chart_params and,
// when `at` (or `year`, as "/api/luck" takes it) is given, the rings of the
// year that date falls in (the year layer of "/api/luck"). Throws
// ziwei::Error with the message for the user, the same as those routes'.
nlohmann::ordered_json extras_from_params(const ParamMap& params);

}  // namespace ziwei::app
