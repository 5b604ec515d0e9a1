// The casting rules on which traditions (流派) differ, and the brightness
// display, as types. Each is read once from its parameter's text where a
// request enters the program (app/doc/chart_request), so the engine only
// ever meets these values. RuleTable<Rule> holds a rule's parameter name, its
// words and its choices in the order of the enum, the default first: the one
// place each value's canonical text (the one parameters take, documents and
// signatures write) and its words are spelt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ziwei::core {

// Which year the year pillar counts from: the lunar new year or 立春.
enum class YearBoundary : std::uint8_t { lunar_newyear, lichun };
// The late 子 hour (23:00 on): cast on its own date, or on the next day.
enum class MidnightRule : std::uint8_t { zi_zheng, zi_chu };
// A leap month cast as the next month, as its own month, or split at its 15th day.
enum class LeapMonthRule : std::uint8_t { next_month, same_month, split };
// The date of the cast when the true solar correction crosses midnight:
// the clock's date (the correction sets the hour only) or the corrected one.
enum class SolarDate : std::uint8_t { clock, true_solar };
// The kind of table of the four transformations: a preset, or a table of the
// user's own (whose canonical text is the table itself, see sihua_table_name).
enum class SihuaKind : std::uint8_t { quanshu, zhongzhou, custom };
// Whether the cast marks the birth year's transformations on the stars.
enum class SihuaMode : std::uint8_t { birth_year_only, none };
// The star set: 全书's, or 中州's (命主 by the year branch, 截空 for 截路 and
// 空亡, 龙德 劫杀 大耗 added, the 岁前 ring's 岁破, 天伤 and 天使 by polarity).
enum class StarRules : std::uint8_t { quanshu, zhongzhou };
// Which palace the chart is laid from: the 命宫 (天盘), the 身宫 (地盘) or the 福德宫 (人盘).
enum class Pan : std::uint8_t { tian, di, ren };
// When the nominal age counts one more: at each lunar new year, or on each lunar birthday.
enum class AgeRule : std::uint8_t { lunar_newyear, birthday };
// Where the year layer changes year: as the chart's year boundary does
// (follow, which has no text of its own), or at the lunar new year or 立春.
enum class LayerYearBoundary : std::uint8_t { follow, lunar_newyear, lichun };
// The 魁钺 of 庚 years: with 甲戊 (丑 未), or with 辛 (午 寅).
enum class Kuiyue : std::uint8_t { niu_yang, ma_hu };
// How a star's grade is shown (亮度显示): folded to a school's steps, or all seven.
enum class BrightnessDisplay : std::uint8_t { hengyao, full, five };

// One choice of a rule: its canonical text and its words.
struct RuleChoice {
    std::string_view value;
    std::string_view label;
};

template <class Rule>
struct RuleTable;

template <>
struct RuleTable<YearBoundary> {
    static constexpr std::string_view param = "year_boundary";
    static constexpr std::string_view label = "年界";
    static constexpr std::array<RuleChoice, 2> choices = {{{"lunar_newyear", "正月初一"}, {"lichun", "立春"}}};
};

template <>
struct RuleTable<MidnightRule> {
    static constexpr std::string_view param = "midnight_rule";
    static constexpr std::string_view label = "子时";
    static constexpr std::array<RuleChoice, 2> choices = {{{"zi_zheng", "晚子时不换日"}, {"zi_chu", "晚子时换日"}}};
};

template <>
struct RuleTable<LeapMonthRule> {
    static constexpr std::string_view param = "leap_rule";
    static constexpr std::string_view label = "闰月";
    static constexpr std::array<RuleChoice, 3> choices = {
        {{"next_month", "作下月"}, {"same_month", "作本月"}, {"split", "十五日分界"}}};
};

template <>
struct RuleTable<SolarDate> {
    static constexpr std::string_view param = "solar_date";
    static constexpr std::string_view label = "真太阳时跨日";
    static constexpr std::array<RuleChoice, 2> choices = {{{"clock", "按钟表日期"}, {"true_solar", "按真太阳时日期"}}};
};

template <>
struct RuleTable<StarRules> {
    static constexpr std::string_view param = "star_rules";
    static constexpr std::string_view label = "安星";
    static constexpr std::array<RuleChoice, 2> choices = {{{"quanshu", "全书"}, {"zhongzhou", "中州"}}};
};

template <>
struct RuleTable<Pan> {
    static constexpr std::string_view param = "pan";
    static constexpr std::string_view label = "盘";
    static constexpr std::array<RuleChoice, 3> choices = {{{"tian", "天盘"}, {"di", "地盘"}, {"ren", "人盘"}}};
};

template <>
struct RuleTable<AgeRule> {
    static constexpr std::string_view param = "age_rule";
    static constexpr std::string_view label = "虚岁";
    static constexpr std::array<RuleChoice, 2> choices = {
        {{"lunar_newyear", "正月初一加岁"}, {"birthday", "生日加岁"}}};
};

// The first choice, following the chart's boundary, is never given as text:
// a request names one of the other two, or nothing.
template <>
struct RuleTable<LayerYearBoundary> {
    static constexpr std::string_view param = "layer_year_boundary";
    static constexpr std::string_view label = "流年换年";
    static constexpr std::array<RuleChoice, 3> choices = {
        {{"", "同年界"}, {"lunar_newyear", "正月初一"}, {"lichun", "立春"}}};
};

template <>
struct RuleTable<Kuiyue> {
    static constexpr std::string_view param = "kuiyue";
    static constexpr std::string_view label = "庚年魁钺";
    static constexpr std::array<RuleChoice, 2> choices = {{{"niu_yang", "丑未"}, {"ma_hu", "午寅"}}};
};

// The presets only: a custom table has no fixed text, and its words are
// SIHUA_CUSTOM_LABEL.
template <>
struct RuleTable<SihuaKind> {
    static constexpr std::string_view param = "sihua";
    static constexpr std::string_view label = "四化";
    static constexpr std::array<RuleChoice, 2> choices = {{{"quanshu", "全书"}, {"zhongzhou", "中州"}}};
};
inline constexpr std::string_view SIHUA_CUSTOM_LABEL = "自定义";

// The words of a display are the label the document shows for it.
template <>
struct RuleTable<BrightnessDisplay> {
    static constexpr std::string_view param = "bright";
    static constexpr std::string_view label = "亮度显示";
    static constexpr std::array<RuleChoice, 3> choices = {{{"hengyao", "玄钧《衡曜》·庙旺得利陷"},
                                                           {"full", "七档原档（庙旺得地利益平和闲陷）"},
                                                           {"five", "五档通行（庙旺利陷）"}}};
};

// The canonical text of a value ("lichun"); "" for a custom 四化 table.
template <class Rule>
constexpr std::string_view rule_text(Rule value) {
    const auto i = static_cast<std::size_t>(value);
    return i < RuleTable<Rule>::choices.size() ? RuleTable<Rule>::choices[i].value : std::string_view{};
}

// The words of a value ("立春"); SIHUA_CUSTOM_LABEL for a custom 四化 table.
template <class Rule>
constexpr std::string_view rule_words(Rule value) {
    const auto i = static_cast<std::size_t>(value);
    return i < RuleTable<Rule>::choices.size() ? RuleTable<Rule>::choices[i].label : SIHUA_CUSTOM_LABEL;
}

}  // namespace ziwei::core
