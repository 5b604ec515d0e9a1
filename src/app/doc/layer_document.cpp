/*
 * Reads dates and lunar months from request parameters and writes the engine's time layers,
 * decades, flying transformations and month tables as JSON. The reply functions read and check
 * parameters, hand the date and any clock time to the engine along with a freshly cast chart, and
 * pass the result to formatters that take engine types alone. Members are written in the order
 * they should appear, since ordered_json keeps insertion order. A negative index from the engine
 * stands for "none" and is tested before it is used in a name table.
 */
#include "app/doc/layer_document.hpp"

#include <cstdio>
#include <ctime>
#include <string>

#include "app/doc/document.hpp"
#include "app/util/numbers.hpp"
#include "base/error.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/lunisolar.hpp"
#include "core/render.hpp"
#include "core/sihua.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;
namespace chrono = std::chrono;

// A negative index gives an empty string; callers that want null in the JSON test the index
// themselves first.
std::string branch_text(int b) { return b < 0 ? std::string() : std::string(core::DI_ZHI[b]); }

// Today by the machine's own time zone. localtime_r fills a local struct, so threads do not share
// a result. tm_year counts from 1900 and tm_mon from 0: 124 and 5 are June 2024.
core::Date today_local() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return core::Date{chrono::year{local.tm_year + 1900}, chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                      chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

// Member names of a four-transformation object: the marks themselves.
Json sihua_object(const std::array<std::string_view, 4>& stars) {
    Json out = Json::object();
    for (int k = 0; k < 4; ++k) out[std::string(core::SIHUA_ORDER[k])] = std::string(stars[k]);
    return out;
}

Json stars_object(const core::MovingStars& stars, const std::array<std::string_view, core::MOVING_STAR_COUNT>& names) {
    Json out = Json::object();
    // Names and stars are matched by position, so names must be the list for the same layer. A
    // star without a branch keeps its member, with an empty string.
    for (int i = 0; i < core::MOVING_STAR_COUNT; ++i) out[std::string(names[i])] = branch_text(stars[i]);
    return out;
}

// branch and stem; the decade's ages go between them and the rest.
Json layer_head(const core::YunxianLayer& layer) {
    return Json{{"branch", branch_text(layer.branch)}, {"stem", std::string(core::TIAN_GAN[layer.stem])}};
}

// A palace layer's head, then its 干支 written as everywhere else, stem first.
Json palace_layer_head(const core::YunxianLayer& layer) {
    Json out = layer_head(layer);
    out["ganzhi"] = std::string(core::TIAN_GAN[layer.stem]) + branch_text(layer.branch);
    return out;
}

// Kept apart from the head so that a caller can put members of its own between the two, as the
// decade does with its ages.
void layer_tail(Json& out, const core::YunxianLayer& layer) {
    out["sihua"] = sihua_object(layer.sihua);
    Json names = Json::array();
    for (auto name : layer.palace_names) names.push_back(std::string(name));
    out["palace_names"] = std::move(names);
}

// Month, day and hour layers carry their own place in the cycle of sixty, so the 干支 is looked up
// whole here, not joined from stem and branch.
Json fine_layer(const core::FineLayer& layer, const std::array<std::string_view, core::MOVING_STAR_COUNT>& names) {
    Json out = layer_head(layer);
    out["ganzhi"] = core::JIA_ZI[static_cast<std::size_t>(layer.ganzhi)];
    layer_tail(out, layer);
    out["stars"] = stars_object(layer.stars, names);
    return out;
}

// "9:30" or "09:30": minutes since midnight.
std::optional<chrono::minutes> read_clock(std::string_view text) {
    const auto colon = text.find(':');
    // One or two digits before the colon and exactly two after it: "9:30" has its colon at 1 and
    // size 4, while "9:5" has size 3 and is refused.
    if (colon == std::string_view::npos || colon < 1 || colon > 2 || text.size() != colon + 3) return std::nullopt;
    int hour = 0;
    int minute = 0;
    // Each digit is added to the number on its side of the colon: in "09:30" the hour goes 0, 9
    // and the minute 3, 30.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == colon) continue;
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        (i < colon ? hour : minute) = (i < colon ? hour : minute) * 10 + (c - '0');
    }
    // 24:00 is refused, so a result lies between 0 and 1439; 9:30 gives 570.
    if (hour > 23 || minute > 59) return std::nullopt;
    return chrono::minutes{hour * 60 + minute};
}

}  // namespace

// The date comes back with a clock time only if one was written, and with the text to show for it.
// An empty `at` means today, without a clock.
LayerMoment read_at_moment(const ParamMap& params) {
    const std::string text = pick(params, "at");
    if (text.empty()) {
        const core::Date today = today_local();
        return {today, std::nullopt, date_text(today)};
    }
    // Without a separator split is npos and substr takes the whole text as the date, so the date
    // is checked the same way in both forms.
    const auto split = text.find_first_of("T ");
    auto date = read_date(std::string_view(text).substr(0, split));
    if (!date) throw Error("流年日期格式不正确：" + text);
    if (split == std::string::npos) return {*date, std::nullopt, date_text(*date)};
    const auto clock = read_clock(std::string_view(text).substr(split + 1));
    if (!clock) throw Error("流年时间格式不正确：" + text);
    // Room for five characters and the terminator; read_clock has already kept the hour and minute
    // to two digits each.
    char hhmm[8];
    std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", static_cast<int>(clock->count() / 60),
                  static_cast<int>(clock->count() % 60));
    // The shown text is rebuilt, not echoed, but keeps the separator as written: "2024-06-01T9:30"
    // becomes "2024-06-01T09:30".
    return {*date, clock, date_text(*date) + text[split] + hhmm};
}

// A year names no time of day, so that path gives no clock. A request with both `year` and `at` is
// refused in read_period_param.
LayerMoment read_period_moment(const ParamMap& params) {
    if (pick(params, "year").empty()) return read_at_moment(params);
    const core::Date date = read_period_param(params);
    return {date, std::nullopt, date_text(date)};
}

// For callers that want a date alone: the whole text goes to read_date, with no part split off as
// a clock time.
core::Date read_at_param(const ParamMap& params) {
    const std::string text = pick(params, "at");
    if (text.empty()) return today_local();
    auto date = read_date(text);
    if (!date) throw Error("流年日期格式不正确：" + text);
    return *date;
}

core::Date read_period_param(const ParamMap& params) {
    const std::string text = pick(params, "year");
    if (text.empty()) return read_at_param(params);
    if (!pick(params, "at").empty()) throw Error("流年年份与流年日期只能给一个");
    const auto year = read_integer(text, OutOfRange::fail);
    // The range is checked on the wide number, before it is narrowed to int below.
    if (!year || *year < 1 || *year > 9999) throw Error("流年年份不正确：" + text);
    // A year stands for the first day of its first lunar month: 2024 gives 2024-02-10.
    return core::lunar_to_solar(static_cast<int>(*year), 1, 1);
}

// at_text is shown as given; when it is empty the date of the layers takes its place.
Json luck_to_dict(const core::Yunxian& layers, const std::string& at_text) {
    Json out;
    out["at"] = at_text.empty() ? date_text(layers.at) : at_text;
    out["lunar_year"] = layers.lunar_year;
    out["year_ganzhi"] = core::JIA_ZI[static_cast<std::size_t>(layers.year_ganzhi)];
    out["nominal_age"] = layers.nominal_age;
    if (layers.decade) {
        const core::DaxianLayer& d = *layers.decade;
        // Head, ages, tail and stars are added in this order because it is the order they appear
        // in the reply.
        Json decade = palace_layer_head(d);
        decade["start_age"] = d.start_age;
        decade["end_age"] = d.end_age;
        decade["childhood"] = d.childhood;
        layer_tail(decade, d);
        decade["stars"] = stars_object(d.stars, core::DAXIAN_STAR_NAMES);
        out["decade"] = std::move(decade);
    } else {
        out["decade"] = nullptr;
    }
    Json minor = palace_layer_head(layers.minor);
    layer_tail(minor, layers.minor);
    out["minor"] = std::move(minor);
    Json year = palace_layer_head(layers.year);
    layer_tail(year, layers.year);
    year["stars"] = stars_object(layers.year.stars, core::LIUNIAN_STAR_NAMES);
    out["year"] = std::move(year);
    out["doujun"] = branch_text(layers.doujun);
    out["month"] = fine_layer(layers.month, core::LIUYUE_STAR_NAMES);
    out["day"] = fine_layer(layers.day, core::LIURI_STAR_NAMES);
    // Added once the day is in place, so that it becomes that object's last member.
    out["day"]["lunar_date"] = layers.lunar.words();
    // Both arms must be Json for the conditional to compile; without an hour layer the member is
    // there, as null.
    out["hour"] = layers.hour ? fine_layer(*layers.hour, core::LIUSHI_STAR_NAMES) : Json(nullptr);
    return out;
}

// Branch and stem are tested separately, each giving null when negative, so a span may lack either
// and still list its years.
Json decades_to_dict(const std::vector<core::DaxianSpan>& spans) {
    Json out = Json::array();
    for (const core::DaxianSpan& span : spans) {
        Json years = Json::array();
        for (const core::LifeYear& y : span.years)
            years.push_back(
                Json{{"year", y.year}, {"ganzhi", core::JIA_ZI[static_cast<std::size_t>(y.ganzhi)]}, {"age", y.age}});
        out.push_back(
            Json{{"start_age", span.start_age},
                 {"end_age", span.end_age},
                 {"branch", span.branch < 0 ? Json(nullptr) : Json(branch_text(span.branch))},
                 {"childhood", span.childhood},
                 {"years", std::move(years)},
                 {"ganzhi", span.stem < 0 ? Json(nullptr)
                                          : Json(std::string(core::TIAN_GAN[span.stem]) + branch_text(span.branch))}});
    }
    return out;
}

// For each palace, flies is keyed by the mark and holds all four, with null for a target branch or
// palace the engine did not find. self lists just the marks whose flag is set, in the same order.
Json flying_to_dict(const std::array<core::PalaceFlights, 12>& flights) {
    Json palaces = Json::array();
    for (const core::PalaceFlights& f : flights) {
        Json flies = Json::object();
        Json self = Json::array();
        for (int k = 0; k < 4; ++k) {
            const core::Flight& fl = f.flies[k];
            const std::string mark(core::SIHUA_ORDER[k]);
            flies[mark] = Json{
                {"star", std::string(fl.star)},
                {"branch", fl.branch < 0 ? Json(nullptr) : Json(branch_text(fl.branch))},
                {"palace", fl.palace < 0 ? Json(nullptr) : Json(std::string(core::PALACE_NAMES[fl.palace]))}};
            if (f.self[k]) self.push_back(mark);
        }
        palaces.push_back(Json{{"name", std::string(core::PALACE_NAMES[f.palace])},
                               {"branch", branch_text(f.branch)},
                               {"stem", std::string(core::TIAN_GAN[f.stem])},
                               {"flies", std::move(flies)},
                               {"self", std::move(self)},
                               {"chong", f.chong < 0 ? Json(nullptr) : Json(branch_text(f.chong))}});
    }
    return Json{{"palaces", std::move(palaces)}};
}

// The birth is read before the date, so when both are wrong the birth's error is the one reported;
// nothing is cast until both have passed.
Json luck_from_params(const ParamMap& params) {
    const ChartRequest req = read_chart_params(params);
    const LayerMoment at = read_period_moment(params);
    return luck_to_dict(core::yunxian(core::build_chart(req.input), at.date, at.clock), at.text);
}

// Keeps the chart beside the layers so that a caller can go on to use both without casting again.
// The layers are worked out before the chart is moved into the result, because they are read from
// it.
LayerReading read_layers_from_params(const ParamMap& params) {
    const ChartRequest req = read_chart_params(params);
    LayerMoment at = read_period_moment(params);
    core::Chart chart = core::build_chart(req.input);
    const core::Yunxian layers = core::yunxian(chart, at.date, at.clock);
    return LayerReading{std::move(chart), layers, std::move(at.text)};
}

// The ages are looked up by the palace's own index, not by its position in the loop.
Json xiaoxian_ages_to_dict(const core::Chart& chart) {
    const auto ages = core::xiaoxian_ages(chart, XIAOXIAN_LAST_AGE);
    Json out = Json::array();
    for (const core::Palace& p : chart.palaces)
        out.push_back(Json{{"name", std::string(p.name)},
                           {"branch", std::string(p.branch)},
                           {"ages", ages[static_cast<std::size_t>(p.index)]}});
    return out;
}

// The three members added here come from the chart itself, not from the layers, which is why the
// reading has to carry it.
Json luck_reply(const LayerReading& reading) {
    Json out = luck_to_dict(reading.layers, reading.at_text);
    out["decades"] = decades_to_dict(core::daxian_spans(reading.chart));
    out["xiaoxian_ages"] = xiaoxian_ages_to_dict(reading.chart);
    out["shichen_name"] = core::shichen_name(reading.chart);
    return out;
}

Json luck_reply_from_params(const ParamMap& params) { return luck_reply(read_layers_from_params(params)); }

Json lunar_months_from_params(const ParamMap& params) {
    const std::string text = pick(params, "year");
    const auto number = read_integer(text, OutOfRange::fail);
    if (!number || *number < 1 || *number > 9999) throw Error("农历年份不正确：" + text);
    const int year = static_cast<int>(*number);
    Json months = Json::array();
    // next is the first day after the month, so the last day is one before it. The step is taken
    // in sys_days, which crosses month ends correctly: a next of 2024-03-10 gives 2024-03-09.
    const auto add = [&](int month, bool leap, core::Date first, core::Date next) {
        const core::Date last{chrono::sys_days{next} - chrono::days{1}};
        months.push_back(Json{{"month", month},
                              {"leap", leap},
                              {"first", date_text(first)},
                              {"last", date_text(last)},
                              {"name", (leap ? "闰" : "") + std::string(core::lunar_month_words(month))}});
    };
    core::Date first = core::lunar_to_solar(year, 1, 1);
    for (int m = 1; m <= 12; ++m) {
        const core::Date next = m < 12 ? core::lunar_to_solar(year, m + 1, 1) : core::lunar_to_solar(year + 1, 1, 1);
        // A leap month fills the end of the span before the next month.
        if (core::solar_to_lunar(core::Date{chrono::sys_days{next} - chrono::days{1}}).is_leap_month) {
            // In 2023 the span of month 2 runs from 02-20 up to 04-20 and its leap month begins on
            // 03-22, so it becomes two entries: 02-20 to 03-21, and 03-22 to 04-19.
            const core::Date leap = core::lunar_to_solar(year, m, 1, true);
            add(m, false, first, leap);
            add(m, true, leap, next);
        } else {
            add(m, false, first, next);
        }
        // The end of one span is the start of the next, so the months join without a gap or an
        // overlap.
        first = next;
    }
    return Json{{"year", year}, {"months", std::move(months)}};
}

Json lunar_month_days_from_params(const ParamMap& params) {
    const std::string year_text = pick(params, "year");
    const auto year = read_integer(year_text, OutOfRange::fail);
    if (!year || *year < 1 || *year > 9999) throw Error("农历年份不正确：" + year_text);
    const std::string month_text = pick(params, "month");
    const auto month = read_integer(month_text, OutOfRange::fail);
    if (!month || *month < 1 || *month > 12) throw Error("农历月份不正确：" + month_text + "（应为 1 到 12）");
    // An absent `leap` means the ordinary month.
    const std::string leap_text = pick(params, "leap", "0");
    if (leap_text != "0" && leap_text != "1") throw Error("闰月（leap）应为 0 或 1：" + leap_text);
    const bool leap = leap_text == "1";
    const int y = static_cast<int>(*year);
    const int m = static_cast<int>(*month);
    const core::Date first = core::lunar_to_solar(y, m, 1, leap);
    std::string why;
    // A lunar month has 29 or 30 days, so asking for day 30 settles the length. This overload
    // reports failure through its result and why, and here a failure just means 29; the text in
    // why is not used.
    const int length = core::lunar_to_solar(y, m, 30, leap, why) ? 30 : 29;
    Json days = Json::array();
    for (int d = 1; d <= length; ++d) {
        // Day 1 is first itself, hence d - 1. Counting on from one conversion spares a lunar
        // lookup for each day.
        const core::Date date{chrono::sys_days{first} + chrono::days{d - 1}};
        days.push_back(Json{{"day", d},
                            {"name", std::string(core::lunar_day_words(d))},
                            {"date", date_text(date)},
                            {"ganzhi", core::day_ganzhi(date)}});
    }
    return Json{{"year", y},
                {"month", m},
                {"leap", leap},
                {"name", (leap ? "闰" : "") + std::string(core::lunar_month_words(m))},
                {"days", std::move(days)}};
}

Json flying_from_params(const ParamMap& params) { return flying_to_dict(flights_from_params(params)); }

// Gives the flights as engine values, so that a caller other than the JSON reply can use them.
std::array<core::PalaceFlights, 12> flights_from_params(const ParamMap& params) {
    const ChartRequest req = read_chart_params(params);
    const std::string layer = pick(params, "layer", "natal");
    // The natal chart returns before any date is read, so `at` and `year` have no effect on it,
    // even when malformed.
    if (layer == "natal") return core::feixing(core::build_chart(req.input));
    if (layer != "decade" && layer != "year") throw Error("飞化层次不正确：" + layer);
    // The layer's name has been checked by now, and the date is read before casting, so bad input
    // costs no chart.
    const core::Date at = read_period_param(params);
    const core::Chart chart = core::build_chart(req.input);
    const core::Yunxian layers = core::yunxian(chart, at);
    // Each layer's 命宫 flies from the layer's stem (see core/feixing).
    if (layer == "year") return core::feixing(chart, core::StemOverride{layers.year.branch, layers.year.stem});
    // Past the last decade there is no layer to take a stem from, so this must come before the
    // dereference below. The year layer has returned already and does not need a decade.
    if (!layers.decade) throw Error("流年日期已过最后一个大限：" + date_text(at));
    return core::feixing(chart, core::StemOverride{layers.decade->branch, layers.decade->stem});
}

}  // namespace ziwei::app
