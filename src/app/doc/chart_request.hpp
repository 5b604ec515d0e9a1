// A birth as a request gives it: the one reader of the chart parameters
// ("date", "time", "shichen", "calendar", "leap", "gender", "name", "city",
// "longitude", "tz", "bright", the casting rules "year_boundary",
// "midnight_rule", "leap_rule", "sihua", "solar_date", "star_rules", "pan",
// "age_rule", "layer_year_boundary", "kuiyue", the summer-time reading
// "dst", and "category" for saving). Casting, the history's
// duplicate check and its columns all take their values from the record it
// returns, so they can never read the same request two ways.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/doc/time_zone.hpp"
#include "app/util/params.hpp"
#include "base/error.hpp"
#include "core/models.hpp"
#include "core/rules.hpp"

namespace ziwei::app {

// The two readings of a clock time that fell in China's summer time: the
// clock showed summer time (UTC+9), or standard time (UTC+8).
enum class DstReading { summer, standard };
// Each reading's value of `dst` and its words for the user, in that order.
inline constexpr core::RuleChoice DST_CHOICES[] = {{"summer", "钟表为夏令时（UTC+9）"},
                                                   {"standard", "按标准时间（UTC+8）"}};
inline constexpr std::string_view dst_text(DstReading r) { return DST_CHOICES[static_cast<int>(r)].value; }

// The refusal of a clock time given without a zone that China's summer
// time lets be read two ways, when the request asked to be refused
// (`dst=ask`) rather than have a reading guessed. Its message names the
// time and both readings.
class DstChoiceNeeded : public Error {
public:
    using Error::Error;
};

struct ChartRequest {
    // What the chart is cast from, a lunar date already converted; its
    // config holds every rule read, the brightness display (`bright`) too.
    core::BirthInput input;
    std::string input_calendar;  // `calendar` as received ("solar" when absent)
    std::string input_date;      // `date` as received ("2000-01-01" when absent)
    bool input_leap = false;     // `leap` was exactly "1": the month given is a leap month
    std::string time_text;       // `time` as received, "" when absent
    std::string category;        // `category` trimmed of Unicode blanks, "" when absent
    // `shichen` as received ("卯", "早子", "晚子" ...), "" when absent: a birth
    // known only by its double hour, cast at the middle of that hour on the
    // date given, without the true solar correction (see read_chart_params).
    std::string shichen;
    // With `tz`: the birth place's zone and what it says about the clock
    // time, whose offset input.utc_offset carries. Absent: the clock is
    // read at UTC+8 standard time.
    std::optional<ZoneClock> zone;
    // True when the request named any of the ten casting rules (the
    // 流派; the document then reports all ten, see document_text); their
    // values are in input.config.
    bool rules_named = false;
    // The `sihua` setting the chart is cast with, as core::sihua_table_name
    // writes it ("quanshu" when the request named no table).
    std::string sihua = "quanshu";
    // How a clock time given without a zone that falls in China's summer time
    // was read (`dst`); absent when it could be read only one way.
    std::optional<DstReading> dst;
    // "calendar|date|time|leap|gender|longitude", each as received ("" when
    // absent), and "|tz" after it only when `tz` is given, or
    // "|shichen={shichen}" only when `shichen` is given, then, only when a
    // casting rule is not its default, "|year_boundary=…|midnight_rule=…
    // |leap_rule=…|sihua=…|solar_date=…" with all five (sihua as the
    // member above has it), and after them, only when one of the other five
    // rules is not its default, "|star_rules=…|pan=…|age_rule=…
    // |layer_year_boundary=…|kuiyue=…" (layer_year_boundary empty when it
    // follows year_boundary): two saves with the same signature are the
    // same birth cast the same way, and a record saved before the last five
    // rules existed keeps its signature. Last, "|dst=summer" or
    // "|dst=standard" only when the summer-time reading was chosen.
    std::string signature;
};

// The value of `Rule` whose canonical text (core::rule_text) is `text`;
// nullopt for any other text.
template <class Rule>
std::optional<Rule> rule_of_text(std::string_view text) {
    const auto& choices = core::RuleTable<Rule>::choices;
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].value == text) return static_cast<Rule>(i);
    return std::nullopt;
}

// The refusal of a value no choice has, naming the rule, its parameter and
// the values it takes: "年界（year_boundary）不正确：{text}（应为
// lunar_newyear 或 lichun）".
[[noreturn]] void refuse_rule_value(std::string_view label, std::string_view param,
                                    std::span<const core::RuleChoice> choices, std::string_view text);

// rule_of_text, or throws ziwei::Error with refuse_rule_value's message.
template <class Rule>
Rule read_rule(std::string_view text) {
    using Table = core::RuleTable<Rule>;
    if (const std::optional<Rule> value = rule_of_text<Rule>(text)) return *value;
    refuse_rule_value(Table::label, Table::param, Table::choices, text);
}

// The parameters read_chart_params reads, each as its first value: the form
// a reader fills that finds them one by one (the batch's quick reading of a
// line), without a ParamMap. The values are views: what they view must
// outlive the reading.
class ChartParams {
public:
    enum Field : int {
        DATE,
        TIME,
        SHICHEN,
        CALENDAR,
        LEAP,
        GENDER,
        NAME,
        CITY,
        LONGITUDE,
        TZ,
        BRIGHT,
        CATEGORY,
        YEAR_BOUNDARY,
        MIDNIGHT_RULE,
        LEAP_RULE,
        SIHUA,
        SOLAR_DATE,
        STAR_RULES,
        PAN,
        AGE_RULE,
        LAYER_YEAR_BOUNDARY,
        KUIYUE,
        DST,
        FIELD_COUNT
    };
    // The field of a parameter name; -1 for a name read_chart_params does not read.
    static int field_of(std::string_view name) noexcept;

    ChartParams() = default;
    // Each parameter's first value, as pick reads it (an empty text a map
    // was given by hand is a value too).
    explicit ChartParams(const ParamMap& params);

    // Gives a field its value; an empty one leaves it absent.
    void set(Field f, std::string_view value) { first_[f] = value.empty() ? std::string_view{} : value; }
    // The value of a field, or `fallback` when it is absent.
    std::string_view view(Field f, std::string_view fallback = {}) const {
        return first_[f].data() == nullptr ? fallback : first_[f];
    }
    std::string pick(Field f, std::string_view fallback = {}) const { return std::string(view(f, fallback)); }

private:
    std::array<std::string_view, FIELD_COUNT> first_{};  // no text at all (nullptr): absent
};

// Reads every parameter with its default. Throws ziwei::Error with the
// message for the user: "农历日期无法转换：{date}（{reason}）" or
// "日期时间格式不正确：{date} {time}", "经度（longitude）应在 -180 到 180
// 之间：{longitude}" (a number outside the range; text that is not a number
// is the default 120), or a zone's (see read_zone_clock).
//
// With `shichen` (one of 早子 丑 寅 卯 辰 巳 午 未 申 酉 戌 亥 晚子) the chart
// is cast at the middle of that double hour on the date given (早子 00:30,
// 丑 02:00 ... 亥 22:00, 晚子 23:30, so the midnight rule reads 晚子 as the
// date's own 23:30) with no true solar correction. `tz` names how to read a
// clock time and there is none: it is ignored (not read, not in meta, not in
// the signature). The longitude is still read and checked but moves nothing.
// Throws "出生时间（time）与时辰（shichen）只能给一个：…" when both are
// given, and "时辰（shichen）…" for a value not in the list (子 alone is
// refused with a message naming 早子 and 晚子).
//
// The casting rules, each one of its values or a refusal that names the
// parameter and the values it takes ("年界（year_boundary）不正确：…（应为
// lunar_newyear 或 lichun）"): year_boundary lunar_newyear | lichun,
// midnight_rule zi_zheng | zi_chu, leap_rule next_month | same_month | split,
// solar_date clock | true_solar, sihua quanshu | zhongzhou | a custom table
// (read_sihua_setting), star_rules quanshu | zhongzhou, pan tian | di | ren,
// age_rule lunar_newyear | birthday, layer_year_boundary lunar_newyear |
// lichun (absent, or equal to year_boundary: the layers follow the chart's
// boundary), kuiyue niu_yang | ma_hu. `bright`, the brightness display, is one of
// hengyao | full | five; any other text is the default, hengyao.
//
// A clock time given without `tz` (and not a double hour) that falls in a
// summer-time period of China (china_summer_clock) can be read two ways;
// `dst` says which: summer at UTC+9, standard at UTC+8, and both go into
// meta and the signature. With `dst=ask` (what the page sends until its
// user has chosen) such a time throws DstChoiceNeeded. A request naming no
// `dst` reads it at UTC+8, as before. Elsewhere `dst` is not read (nor in
// meta or the signature), but a value other than summer | standard | ask
// is refused everywhere ("夏令时读法（dst）不正确：…").
ChartRequest read_chart_params(const ParamMap& params);
// The same from parameters found one by one.
ChartRequest read_chart_params(const ChartParams& params);

// The double hours `shichen` takes, in order from 早子 to 晚子.
inline constexpr const char* SHICHEN_VALUES[] = {"早子", "丑", "寅", "卯", "辰", "巳",  "午",
                                                 "未",   "申", "酉", "戌", "亥", "晚子"};

// A date written as the birth date is ("%Y-%m-%d": a four-digit year, month
// and day of one or two digits, the day existing in its month); nullopt otherwise.
std::optional<core::Date> read_date(std::string_view text);
// A date as four-digit year, two-digit month and day joined by "-".
std::string date_text(const core::Date& d);

}  // namespace ziwei::app
