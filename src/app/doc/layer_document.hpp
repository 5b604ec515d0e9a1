// The replies of the time-layer route ("/api/luck") and the flying route
// ("/api/flying"): a chart cast from the parameters of the chart route, read
// for a date or for its palaces' flights, as JSON objects with members in a
// fixed order. The command-line caster prints the same objects.
#pragma once

#include <array>

#include <nlohmann/json.hpp>

#include "app/util/params.hpp"
#include "core/calendar.hpp"
#include "core/feixing.hpp"
#include "core/yunxian.hpp"

namespace ziwei::app {

// The `at` parameter as a date, written as the birth date is; today's local
// date when it is absent. Throws ziwei::Error "流年日期格式不正确：{at}".
core::Date read_at_param(const ParamMap& params);

// {at, lunar_year, year_ganzhi, nominal_age, decade, minor, year}. Each layer
// is {branch, stem, [start_age, end_age, childhood,] sihua, palace_names,
// [stars]}; the decade is null past the last decade period.
nlohmann::ordered_json luck_to_dict(const core::Yunxian& layers);
// {palaces: [{name, branch, stem, flies, self, chong}, …]} in palace order.
nlohmann::ordered_json flying_to_dict(const std::array<core::PalaceFlights, 12>& flights);

// The two replies from request parameters. Throw ziwei::Error with the
// message for the user, as build_from_params does.
nlohmann::ordered_json luck_from_params(const ParamMap& params);
nlohmann::ordered_json flying_from_params(const ParamMap& params);

}  // namespace ziwei::app
