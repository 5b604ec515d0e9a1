// The pairing (合盘) of two births as the pair route and the caster give it:
// each person read from parameters of their own ("a.date", "a.time" … for 甲,
// "b.…" for 乙, every parameter and rule of the chart route) through the
// chart route's reader, cast, paired by core::pair_charts over a range of
// years (`from`, `to`), and written as one JSON object or as text. Every line
// is worded here, once: the object carries each line as `text` beside its
// evidence, and the text form is those lines under their headings.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/doc/chart_request.hpp"
#include "app/util/params.hpp"
#include "core/models.hpp"
#include "core/pair.hpp"

namespace ziwei::app {

// The two persons' parameter prefixes, "a" and "b", and how lines name them.
inline constexpr std::string_view PAIR_PREFIXES[2] = {"a", "b"};
inline constexpr std::string_view PAIR_LABELS[2] = {"甲", "乙"};

// The most years one pairing reads.
inline constexpr int MAX_PAIR_YEARS = 120;

// The parameters of `params` named "{prefix}.{name}", as "{name}".
ParamMap person_params(const ParamMap& params, std::string_view prefix);

// read_chart_params of one person's parameters (person_params). A refusal
// is said for that person: "甲：" before it, and a field it names in
// parentheses named with the prefix ("经度（a.longitude）…").
ChartRequest read_person(const ParamMap& person, int who);

// `from` and `to`, whole years 1-9999, from <= to, at most MAX_PAIR_YEARS;
// absent: this year and the nine after it (`to` alone: the ten years up to
// it; `from` alone: ten from it). Throws ziwei::Error
// "起始年份（from）不正确：…", "结束年份（to）不正确：…",
// "起始年份（from）不能晚于结束年份（to）" or "年份范围最多 120 年".
struct YearRange {
    int from = 0;
    int to = 0;
};
YearRange read_year_range(const ParamMap& params);

// {a, b, from, to, overlay: {a, b}, across: {a, b}, mutual: {both_ji,
// lu_ji}, years}; see the writer for the members of each.
nlohmann::ordered_json pair_to_dict(const core::Chart& a, const core::Chart& b, const core::Pairing& pairing,
                                    YearRange range);

// The text: a heading line for each person, then the overlay, the flights
// across, the meetings and the years, each under its heading; ends with a
// line feed.
std::string pair_text(const core::Chart& a, const core::Chart& b, const core::Pairing& pairing, YearRange range);

// Both persons and the range read from the parameters, cast and paired:
// what the object and the text are written from.
struct PairCast {
    core::Chart a, b;
    YearRange range;
    core::Pairing pairing;
};
PairCast cast_pair(const ParamMap& params);

// The whole reply from the parameters: both persons and the range read,
// cast and paired.
nlohmann::ordered_json pair_from_params(const ParamMap& params);
std::string pair_text_from_params(const ParamMap& params);

}  // namespace ziwei::app
