/*
 * Puts into words the casting rules in which a chart departs from the defaults. A fixed table is
 * compared with the configuration position by position, and the differences are joined into one
 * line. The note on the solar date stands apart: it works out the corrected time again and
 * compares calendar days.
 */
#include "core/schools.hpp"

#include <chrono>

#include "core/sihua.hpp"

namespace ziwei::core {

const std::array<SchoolRule, 5>& school_rules() {
    // The first choice of a rule is its default, and the order of the rules must match the values
    // array in non_default_rules.
    static const std::array<SchoolRule, 5> rules = {{
        {"year_boundary", "年界", {{"lunar_newyear", "正月初一"}, {"lichun", "立春"}}},
        {"midnight_rule", "子时", {{"zi_zheng", "晚子时不换日"}, {"zi_chu", "晚子时换日"}}},
        {"leap_rule", "闰月", {{"next_month", "作下月"}, {"same_month", "作本月"}, {"split", "十五日分界"}}},
        {"solar_date", "真太阳时跨日", {{"clock", "按钟表日期"}, {"true_solar", "按真太阳时日期"}}},
        {"sihua", "四化", {{"quanshu", "全书"}, {"zhongzhou", "中州"}}},
    }};
    return rules;
}

std::vector<RuleInWords> non_default_rules(const ChartConfig& config) {
    // Held in a local because the array below keeps a view of it.
    const std::string sihua = sihua_table_name(config.sihua_table);
    const std::array<std::string_view, 5> values = {config.year_boundary, config.midnight_rule,
                                                    config.leap_month_rule, config.solar_date, sihua};
    std::vector<RuleInWords> out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const SchoolRule& rule = school_rules()[i];
        if (values[i] == rule.choices.front().value) continue;
        // A value without words of its own (a custom table) is 自定义.
        std::string_view words = rule.param == "sihua" ? SIHUA_CUSTOM_LABEL : values[i];
        // A known choice replaces the fallback words. An unknown value of another rule stays as a
        // view into config, so the result must not outlive the configuration.
        for (const RuleChoice& c : rule.choices)
            if (c.value == values[i]) words = c.label;
        out.push_back({rule.param, rule.label, words});
    }
    return out;
}

std::string schools_line(const ChartConfig& config) {
    std::string out;
    for (const RuleInWords& r : non_default_rules(config)) {
        // render.cpp wraps its notes after this same "；", so the two must change together.
        out += out.empty() ? "流派：" : "；";
        out.append(r.label).append(" ").append(r.value);
    }
    return out;
}

std::string solar_date_note(const Chart& chart) {
    using std::chrono::days;
    using std::chrono::floor;
    if (!chart.input.true_solar_correction || chart.input.config.solar_date == "true_solar") return "";
    const BirthInput& in = chart.input;
    const LocalDateTime corrected = true_solar_time_at(in.solar_datetime, in.longitude, in.clock_offset());
    // floor rounds towards the past, so births before 1970 get the right day: two hours before the
    // epoch is day -1, where truncation would give day 0.
    const auto clock_day = floor<days>(in.solar_datetime);
    const auto corrected_day = floor<days>(corrected);
    // Under "zi_chu" a late 子 birth may be cast on the next day; the note
    // is for a chart cast on the clock's date only.
    if (corrected_day == clock_day || floor<days>(chart.solar_time) != clock_day) return "";
    // Skips the ten characters of the date and the separator, leaving a time such as 22:17.
    const std::string when = format_minutes(corrected).substr(11);
    return std::string("真太阳时为") + (corrected_day < clock_day ? "前一日 " : "后一日 ") + when + "，按出生当日排盘";
}

}  // namespace ziwei::core
