// The casting rules on which traditions (流派) differ, in words: the year
// boundary, the late 子 hour, the leap month, the date of the true solar
// time, the table of the four transformations, the star set, the palace the
// chart is laid from, the nominal age's count, the layers' year boundary and
// 庚's 魁钺. The settings are those of
// ChartConfig, their texts and words those of core/rules.hpp, for the text
// chart and for whatever shows a chart's rules.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/models.hpp"
#include "core/rules.hpp"

namespace ziwei::core {

// One rule: its parameter name, its words and its choices, the default first.
struct SchoolRule {
    std::string_view param;
    std::string_view label;
    std::vector<RuleChoice> choices;
    // One line saying what the rule changes; "" for the first five, whose
    // words say it.
    std::string_view note;
};

inline constexpr std::size_t SCHOOL_RULE_COUNT = 10;

// The rules in their fixed order: year_boundary (年界: 正月初一 / 立春),
// midnight_rule (子时: 晚子时不换日 / 晚子时换日), leap_rule (闰月: 作下月 /
// 作本月 / 十五日分界), solar_date (真太阳时跨日: 按钟表日期 / 按真太阳时日期),
// sihua (四化: 全书 / 中州; a custom table is 自定义, SIHUA_CUSTOM_LABEL),
// then star_rules (安星: 全书 / 中州), pan (盘: 天盘 / 地盘 / 人盘), age_rule
// (虚岁: 正月初一加岁 / 生日加岁), layer_year_boundary (流年换年: 同年界 /
// 正月初一 / 立春; the first has no text) and kuiyue (庚年魁钺: 丑未 / 午寅).
const std::array<SchoolRule, SCHOOL_RULE_COUNT>& school_rules();

// A rule of a configuration that is not the default, as words.
struct RuleInWords {
    std::string_view param;
    std::string_view label;  // "年界"
    std::string_view value;  // "立春"
};

// The configuration's rules that are not the default, in the fixed order;
// empty when every rule is the default.
std::vector<RuleInWords> non_default_rules(const ChartConfig& config);

// "流派：年界 立春；四化 中州": every rule that is not the default, or ""
// when there is none.
std::string schools_line(const ChartConfig& config);

// When the true solar correction crosses midnight and the chart is cast on
// the clock's date (SolarDate::clock), the sentence that says so:
// "真太阳时为前一日 22:17，按出生当日排盘" (后一日 when the correction runs
// into the next day); "" otherwise. SOLAR_DATE_HINT names the setting that
// changes it.
std::string solar_date_note(const Chart& chart);
inline constexpr std::string_view SOLAR_DATE_HINT = "（改用“真太阳时跨日：按真太阳时日期”则按真太阳时之日排盘）";
// The lines a chart shows of it: the note and SOLAR_DATE_HINT, or none.
std::vector<std::string> solar_date_lines(const Chart& chart);

}  // namespace ziwei::core
