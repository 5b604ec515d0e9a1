#include "app/doc/chart_request.hpp"

#include <array>
#include <chrono>
#include <climits>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "app/doc/sihua_setting.hpp"
#include "app/util/numbers.hpp"
#include "app/util/text.hpp"
#include "base/error.hpp"
#include "core/calendar.hpp"
#include "core/lunisolar.hpp"
#include "core/schools.hpp"

namespace ziwei::app {

namespace {

namespace chrono = std::chrono;

constexpr double DEFAULT_LONGITUDE = 120.0;
constexpr double MAX_LONGITUDE = 180.0;

// "longitude": degrees east, -180 to 180; text that is not a number means
// the default. A number outside the range (an infinity or NaN included)
// names no place on earth and is refused.
double read_longitude(const std::string& text) {
    const std::optional<double> v = read_decimal(text);
    if (!v) return DEFAULT_LONGITUDE;
    if (!(*v >= -MAX_LONGITUDE && *v <= MAX_LONGITUDE)) throw Error("经度（longitude）应在 -180 到 180 之间：" + text);
    return *v;
}

// One field of the strict date-time pattern: `min_len` to `max_len` ASCII
// digits read at `pos`, advancing it.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t min_len, std::size_t max_len, int& out) {
    std::size_t start = pos;
    int v = 0;
    while (pos < s.size() && pos - start < max_len && s[pos] >= '0' && s[pos] <= '9') {
        v = v * 10 + (s[pos] - '0');
        ++pos;
    }
    if (pos - start < min_len) return false;
    out = v;
    return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

struct ClockTime {
    int year, month, day, hour, minute;
};

// "%Y-%m-%d %H:%M": a year of exactly four digits, month and day of one or
// two digits with the day existing in its month, hour 0-23 and minute 0-59
// of one or two digits, nothing before, between or after.
std::optional<ClockTime> read_clock_time(std::string_view s) {
    ClockTime t{};
    std::size_t pos = 0;
    if (!read_digits(s, pos, 4, 4, t.year) || !expect(s, pos, '-')) return std::nullopt;
    if (!read_digits(s, pos, 1, 2, t.month) || !expect(s, pos, '-')) return std::nullopt;
    if (!read_digits(s, pos, 1, 2, t.day) || !expect(s, pos, ' ')) return std::nullopt;
    if (!read_digits(s, pos, 1, 2, t.hour) || !expect(s, pos, ':')) return std::nullopt;
    if (!read_digits(s, pos, 1, 2, t.minute) || pos != s.size()) return std::nullopt;
    if (t.year < 1 || t.hour > 23 || t.minute > 59) return std::nullopt;
    chrono::year_month_day ymd{chrono::year{t.year}, chrono::month{static_cast<unsigned>(t.month)},
                               chrono::day{static_cast<unsigned>(t.day)}};
    if (!ymd.ok()) return std::nullopt;
    return t;
}

std::string two_digit_date(const core::Date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return buf;
}

[[noreturn]] void lunar_failure(const std::string& date, const std::string& reason) {
    throw Error("农历日期无法转换：" + date + "（" + reason + "）");
}

// The solar date text of a lunar date text "year-month-day".
std::string lunar_date_to_solar(const std::string& date, bool leap) {
    std::vector<std::string_view> parts;
    std::string_view rest = date;
    for (;;) {
        auto dash = rest.find('-');
        parts.push_back(rest.substr(0, dash));
        if (dash == std::string_view::npos) break;
        rest.remove_prefix(dash + 1);
    }
    if (parts.size() != 3) lunar_failure(date, "需要“年-月-日”三个整数，实得 " + std::to_string(parts.size()) + " 段");
    int ymd[3];
    for (std::size_t i = 0; i < 3; ++i) {
        auto v = read_integer(parts[i]);
        if (!v || *v < INT_MIN || *v > INT_MAX) lunar_failure(date, "“" + std::string(parts[i]) + "”不是整数");
        ymd[i] = static_cast<int>(*v);
    }
    // Read without a throw of its own: a date that does not exist is thrown
    // once, with its message, from here.
    std::string why;
    const std::optional<core::Date> solar = core::lunar_to_solar(ymd[0], ymd[1], ymd[2], leap, why);
    if (!solar) lunar_failure(date, why);
    return two_digit_date(*solar);
}

// The clock time at the middle of double hour `shichen` ("HH:MM"): 早子
// 00:30, 丑 02:00 and every two hours on to 亥 22:00, 晚子 23:30. Throws
// the message for the user for any other text.
std::string shichen_middle(const std::string& shichen) {
    if (shichen == "早子") return "00:30";
    if (shichen == "晚子") return "23:30";
    for (int i = 1; i < 12; ++i)
        if (shichen == SHICHEN_VALUES[i]) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%02d:00", 2 * i);
            return buf;
        }
    if (shichen == "子" || shichen == "子时")
        throw Error("时辰（shichen）“" + shichen + "”不明确：请选早子（0 点至 1 点，当日）或晚子（23 点至 24 点）");
    throw Error("时辰（shichen）不正确：" + shichen +
                "（应为 早子、丑、寅、卯、辰、巳、午、未、申、酉、戌、亥、晚子 之一）");
}

}  // namespace

void refuse_rule_value(std::string_view label, std::string_view param, std::span<const core::RuleChoice> choices,
                       std::string_view text) {
    std::string allowed;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i) allowed += i + 1 == choices.size() ? " 或 " : "、";
        allowed += choices[i].value;
    }
    throw Error(std::string(label) + "（" + std::string(param) + "）不正确：" + std::string(text) + "（应为 " +
                allowed + "）");
}

int ChartParams::field_of(std::string_view key) noexcept {
    switch (key.size()) {
        case 2: return key == "tz" ? TZ : -1;
        case 3:
            if (key == "pan") return PAN;
            return key == "dst" ? DST : -1;
        case 4:
            if (key == "date") return DATE;
            if (key == "time") return TIME;
            if (key == "leap") return LEAP;
            if (key == "name") return NAME;
            if (key == "city") return CITY;
            return -1;
        case 5: return key == "sihua" ? SIHUA : -1;
        case 6:
            if (key == "gender") return GENDER;
            if (key == "bright") return BRIGHT;
            if (key == "kuiyue") return KUIYUE;
            return -1;
        case 7: return key == "shichen" ? SHICHEN : -1;
        case 8:
            if (key == "calendar") return CALENDAR;
            if (key == "category") return CATEGORY;
            if (key == "age_rule") return AGE_RULE;
            return -1;
        case 9:
            if (key == "longitude") return LONGITUDE;
            if (key == "leap_rule") return LEAP_RULE;
            return -1;
        case 10:
            if (key == "solar_date") return SOLAR_DATE;
            if (key == "star_rules") return STAR_RULES;
            return -1;
        case 13:
            if (key == "year_boundary") return YEAR_BOUNDARY;
            if (key == "midnight_rule") return MIDNIGHT_RULE;
            return -1;
        case 19: return key == "layer_year_boundary" ? LAYER_YEAR_BOUNDARY : -1;
        default: return -1;
    }
}

// A request's map is walked once instead of being searched for every name.
ChartParams::ChartParams(const ParamMap& params) {
    for (const auto& [key, values] : params) {
        if (values.empty()) continue;
        // A std::string's text is never nullptr, so even an empty one is present.
        if (const int f = field_of(key); f >= 0)
            first_[f] = std::string_view(values.front().data(), values.front().size());
    }
}

namespace {

using Field = ChartParams::Field;
using enum ChartParams::Field;

// The layers' year boundary: one of its two texts, or a refusal listing
// them (its first choice, following the chart, has no text). A boundary
// equal to the chart's is that first choice, so one boundary is one record.
core::LayerYearBoundary read_layer_year_boundary(std::string_view text, core::YearBoundary chart) {
    using Table = core::RuleTable<core::LayerYearBoundary>;
    const std::optional<core::LayerYearBoundary> value = rule_of_text<core::LayerYearBoundary>(text);
    if (!value || *value == core::LayerYearBoundary::follow)
        refuse_rule_value(Table::label, Table::param, std::span(Table::choices).subspan(1), text);
    const bool same = (*value == core::LayerYearBoundary::lichun) == (chart == core::YearBoundary::lichun);
    return same ? core::LayerYearBoundary::follow : *value;
}

// The casting rules into the request's configuration and its `sihua`;
// true when any is named. Most requests name none.
bool read_rules(const ChartParams& params, ChartRequest& req) {
    const auto& rules = core::school_rules();
    // The rules' parameters are fields of ChartParams (field_of knows their names).
    constexpr std::array<Field, core::SCHOOL_RULE_COUNT> FIELDS = {
        YEAR_BOUNDARY, MIDNIGHT_RULE, LEAP_RULE, SOLAR_DATE,          SIHUA,
        STAR_RULES,    PAN,           AGE_RULE,  LAYER_YEAR_BOUNDARY, KUIYUE};
    std::array<std::string_view, core::SCHOOL_RULE_COUNT> given{};
    bool named = false;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (ChartParams::field_of(rules[i].param) != FIELDS[i])
            throw std::logic_error("casting rule without its field: " + std::string(rules[i].param));
        given[i] = params.view(FIELDS[i]);
        named = named || given[i].data() != nullptr;
    }
    if (!named) return false;
    core::ChartConfig& config = req.input.config;
    if (given[0].data() != nullptr) config.year_boundary = read_rule<core::YearBoundary>(given[0]);
    if (given[1].data() != nullptr) config.midnight_rule = read_rule<core::MidnightRule>(given[1]);
    if (given[2].data() != nullptr) config.leap_month_rule = read_rule<core::LeapMonthRule>(given[2]);
    if (given[3].data() != nullptr) config.solar_date = read_rule<core::SolarDate>(given[3]);
    if (given[4].data() != nullptr) {
        const SihuaSetting& sihua = read_sihua_setting(given[4]);
        config.sihua_table = sihua.table;
        req.sihua = sihua.name;
    }
    if (given[5].data() != nullptr) config.star_rules = read_rule<core::StarRules>(given[5]);
    if (given[6].data() != nullptr) config.pan = read_rule<core::Pan>(given[6]);
    if (given[7].data() != nullptr) config.age_rule = read_rule<core::AgeRule>(given[7]);
    if (given[8].data() != nullptr)
        config.layer_year_boundary = read_layer_year_boundary(given[8], config.year_boundary);
    if (given[9].data() != nullptr) config.kuiyue = read_rule<core::Kuiyue>(given[9]);
    return true;
}

// "|{param}={value}" of a rule, onto a signature.
template <class Rule>
void append_rule(std::string& signature, std::string_view value) {
    signature.append("|").append(core::RuleTable<Rule>::param).append("=").append(value);
}

// True when one of the last five rules is not its default.
bool later_rules(const core::ChartConfig& c) {
    return c.star_rules != core::StarRules{} || c.pan != core::Pan{} || c.age_rule != core::AgeRule{} ||
           c.layer_year_boundary != core::LayerYearBoundary{} || c.kuiyue != core::Kuiyue{};
}

// True when a rule of the request is not its default.
bool other_rules(const ChartRequest& req) {
    const core::ChartConfig& c = req.input.config;
    return c.year_boundary != core::YearBoundary{} || c.midnight_rule != core::MidnightRule{} ||
           c.leap_month_rule != core::LeapMonthRule{} || c.solar_date != core::SolarDate{} ||
           req.sihua != core::rule_text(core::SihuaKind{}) || later_rules(c);
}

// `dst`: the two readings, and "ask" for a reader (the page) that wants a
// summer-time clock time refused until its user has chosen.
constexpr core::RuleChoice DST_VALUES[] = {DST_CHOICES[0], DST_CHOICES[1], {"ask", "未选时拒绝起盘"}};
constexpr std::string_view DST_ASK = "ask";

// `dst` when it names a reading; refused when it is neither a reading nor "ask".
std::optional<DstReading> read_dst(std::string_view text) {
    if (text.empty() || text == DST_ASK) return std::nullopt;
    for (std::size_t i = 0; i < std::size(DST_CHOICES); ++i)
        if (DST_CHOICES[i].value == text) return static_cast<DstReading>(i);
    refuse_rule_value("夏令时读法", "dst", DST_VALUES, text);
}

// A clock time without a zone that China's summer time lets be read two
// ways takes the reading `dst` names; with "ask" and no reading it is
// refused until one is named; a request that names neither reads it at
// standard time, as every clock time without a zone.
void read_summer_time(std::optional<DstReading> dst, bool ask, ChartRequest& req) {
    if (!dst && !ask) return;
    const std::optional<SummerClock> summer = china_summer_clock(req.input.solar_datetime);
    if (!summer) return;
    if (!dst) {
        const std::string when = core::format_minutes(req.input.solar_datetime);
        throw DstChoiceNeeded("出生时间 " + when +
                              (summer->repeated ? " 在夏令时结束、时钟拨回的一小时里，钟表上出现两次"
                                                : " 落在中国实行夏令时的期间，当时的钟表比标准时间快一小时") +
                              "：请选择按哪种时间读——" + std::string(DST_CHOICES[0].label) + "，或" +
                              std::string(DST_CHOICES[1].label) + "（参数 dst：summer 或 standard）");
    }
    req.dst = dst;
    // Standard time is how every clock time without a zone is read.
    if (*dst == DstReading::summer) req.input.utc_offset = summer->summer;
}

}  // namespace

ChartRequest read_chart_params(const ParamMap& params) { return read_chart_params(ChartParams(params)); }

ChartRequest read_chart_params(const ChartParams& params) {
    std::string date = params.pick(DATE, "2000-01-01");
    const std::string shichen = params.pick(SHICHEN);
    if (!shichen.empty() && !params.view(TIME).empty())
        throw Error("出生时间（time）与时辰（shichen）只能给一个：time=" + params.pick(TIME) + "，shichen=" + shichen);
    std::string time = shichen.empty() ? params.pick(TIME, "12:00") : shichen_middle(shichen);
    std::string calendar = params.pick(CALENDAR, "solar");
    bool leap = params.view(LEAP, "0") == "1";
    ChartRequest req;
    // An unknown display is the default.
    req.input.config.brightness_display =
        rule_of_text<core::BrightnessDisplay>(params.view(BRIGHT)).value_or(core::BrightnessDisplay{});
    req.rules_named = read_rules(params, req);
    req.input_date = date;
    if (calendar == "lunar") date = lunar_date_to_solar(date, leap);
    auto clock = read_clock_time(date + " " + time);
    if (!clock) throw Error("日期时间格式不正确：" + date + " " + (shichen.empty() ? time : shichen + "时"));

    req.input.solar_datetime = core::make_datetime(clock->year, clock->month, clock->day, clock->hour, clock->minute);
    req.input.gender = params.view(GENDER, "male");
    req.input.name = params.view(NAME);
    req.input.longitude = read_longitude(params.pick(LONGITUDE));
    req.input.city = params.view(CITY);
    req.input.true_solar_correction = shichen.empty();
    const std::optional<DstReading> dst = read_dst(params.view(DST));
    if (const std::string_view tz = params.view(TZ); !tz.empty() && shichen.empty()) {
        req.zone = read_zone_clock(tz, req.input.solar_datetime);
        req.input.utc_offset = req.zone->utc_offset;
    } else if (shichen.empty()) {
        read_summer_time(dst, params.view(DST) == DST_ASK, req);
    }
    req.input_calendar = std::move(calendar);
    req.input_leap = leap;
    req.time_text = params.view(TIME);
    if (const std::string_view category = params.view(CATEGORY); !category.empty()) req.category = trim(category);
    // Room for the whole signature at once: the texts below, and the rules'
    // names and words (all short) with the table's name.
    std::size_t signature_size = 352 + req.sihua.size() + shichen.size() + params.view(CALENDAR).size() +
                                 (req.zone ? req.zone->name.size() : 0);
    for (const Field f : {DATE, TIME, LEAP, GENDER, LONGITUDE}) signature_size += params.view(f).size();
    req.signature.reserve(signature_size);
    req.signature = params.view(CALENDAR);
    for (const Field f : {DATE, TIME, LEAP, GENDER, LONGITUDE}) req.signature.append("|").append(params.view(f));
    // Only a zone adds to the signature, so every record saved without one
    // keeps matching its own births.
    if (req.zone) req.signature.append("|").append(req.zone->name);
    // Likewise a double hour; its time field is empty, so it can never match
    // a clock-time birth of the same date.
    if (!shichen.empty()) req.signature.append("|shichen=").append(shichen);
    // And the casting rules, only when one is not the default: the same
    // rules are the same record, whether named or left to their defaults.
    if (req.rules_named && other_rules(req)) {
        const core::ChartConfig& c = req.input.config;
        std::string& s = req.signature;
        append_rule<core::YearBoundary>(s, core::rule_text(c.year_boundary));
        append_rule<core::MidnightRule>(s, core::rule_text(c.midnight_rule));
        append_rule<core::LeapMonthRule>(s, core::rule_text(c.leap_month_rule));
        append_rule<core::SihuaKind>(s, req.sihua);
        append_rule<core::SolarDate>(s, core::rule_text(c.solar_date));
        if (later_rules(c)) {
            append_rule<core::StarRules>(s, core::rule_text(c.star_rules));
            append_rule<core::Pan>(s, core::rule_text(c.pan));
            append_rule<core::AgeRule>(s, core::rule_text(c.age_rule));
            append_rule<core::LayerYearBoundary>(s, core::rule_text(c.layer_year_boundary));
            append_rule<core::Kuiyue>(s, core::rule_text(c.kuiyue));
        }
    }
    // And the summer-time reading, only when it was asked for.
    if (req.dst) req.signature.append("|dst=").append(dst_text(*req.dst));
    req.shichen = shichen;
    return req;
}

std::optional<core::Date> read_date(std::string_view text) {
    // The date part of the birth date-time pattern, with its own rules.
    auto clock = read_clock_time(std::string(text) + " 0:0");
    if (!clock) return std::nullopt;
    return core::Date{chrono::year{clock->year}, chrono::month{static_cast<unsigned>(clock->month)},
                      chrono::day{static_cast<unsigned>(clock->day)}};
}

std::string date_text(const core::Date& d) { return two_digit_date(d); }

}  // namespace ziwei::app
