// Finding birth moments by their chart (定盘, reverse lookup): every double
// hour of a range of solar dates, for one gender or both, cast at the middle
// of the hour without the true-solar correction (as a birth known only by
// its 时辰 is cast, 早子 and 晚子 apart: thirteen a day), and asked a chart
// query. Fixed fields narrow the walk: a known date, a known 时辰, and the
// four pillars as the chart reads them (any of them left open).
//
// The walk runs on several threads over pieces of the range; the matches
// come out in the order of the walk (date, then hour, then gender), each as
// one JSON object of its key facts, with the progress after each piece. At
// most `cap` matches are given: the walk stops there and says so.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/query/query.hpp"
#include "app/util/params.hpp"
#include "core/calendar.hpp"
#include "core/models.hpp"

namespace ziwei::app {

inline constexpr std::size_t FIND_CAP = 1000;

struct FindSpec {
    core::BirthInput base;  // the rules and place every cast takes; date, hour and gender set per cast
    core::Date from;
    core::Date to;                       // inclusive
    std::vector<std::string> genders;    // "male", "female" or both, in that order
    std::vector<int> hours;              // indices of SHICHEN_VALUES, in order
    std::array<std::string, 4> pillars;  // year, month, day, hour pillar; "" for any
    query::Query query;
    query::Options options;
    std::optional<core::Date> at;  // the moment of the query's layer words
    std::optional<std::chrono::minutes> at_clock;
    std::size_t cap = FIND_CAP;
};

// The parameters of a search: `from` and `to` (solar dates, inclusive), or
// `date` for one known date; `gender` male, female or both (the default);
// `shichen` a known double hour (早子 … 晚子); `pillars` the four pillars
// "庚午 辛巳 丁丑 甲辰", "?" for one not known; `q` the query, with `borrow`
// and `at`; and the chart route's casting rules (year_boundary, midnight_rule,
// leap_rule, sihua, solar_date). Throws ziwei::Error with the message for
// the user, naming the parameter.
FindSpec read_find_params(const ParamMap& params);

struct FindProgress {
    std::int64_t days_done = 0;
    std::int64_t days = 0;    // in the range
    std::int64_t charts = 0;  // cast so far
    std::int64_t found = 0;
};

struct FindSummary {
    FindProgress progress;
    bool capped = false;     // stopped at the cap
    bool cancelled = false;  // a callback asked to stop
};

// Walks the spec on `jobs` threads. `on_match` gets each match's JSON text
// ({date, shichen, gender, lunar, pillars, ming: {branch, stars}}), and
// `on_progress` the progress after each piece, both on the calling thread
// and in order; either returning false stops the walk.
FindSummary find_births(const FindSpec& spec, unsigned jobs, const std::function<bool(std::string_view)>& on_match,
                        const std::function<bool(const FindProgress&)>& on_progress);

// The stream's lines: {"match": …}, {"progress": {days_done, days, charts,
// found}}, and last {"end": {days_done, days, charts, found, cap, capped}}.
std::string find_progress_line(const FindProgress& p);
std::string find_end_line(const FindSummary& s, std::size_t cap);

}  // namespace ziwei::app
