/*
 * Puts the casting rules and a chart's departures from their defaults into words. school_rules
 * lists the rules with their choices from RuleTable; non_default_rules goes through a
 * configuration in that same order, and schools_line joins what it finds. Separately,
 * solar_date_note compares days to tell whether the true solar correction crossed midnight while
 * the chart kept the clock's date, and solar_date_lines adds the hint.
 */
#include "core/schools.hpp"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/sihua.hpp"

namespace ziwei::core {

namespace {

template <class Rule>
SchoolRule school_rule(std::string_view note = {}) {
    using Table = RuleTable<Rule>;
    return {Table::param, Table::label, {Table::choices.begin(), Table::choices.end()}, note};
}

template <class Rule>
void add_if_not_default(std::vector<RuleInWords>& out, Rule value) {
    // Rule{} is the enumerator with value 0, so each enum must keep its default first; moving it
    // would change what is reported.
    if (value == Rule{}) return;
    out.push_back({RuleTable<Rule>::param, RuleTable<Rule>::label, rule_words(value)});
}

}  // namespace

const std::array<SchoolRule, SCHOOL_RULE_COUNT>& school_rules() {
    // Built on the first call and kept, so the returned reference stays valid. Too few entries
    // would still compile and leave an empty rule at the end.
    static const std::array<SchoolRule, SCHOOL_RULE_COUNT> rules = {
        school_rule<YearBoundary>(),
        school_rule<MidnightRule>(),
        school_rule<LeapMonthRule>(),
        school_rule<SolarDate>(),
        school_rule<SihuaKind>(),
        school_rule<StarRules>("中州：命主依年支；截路、空亡合为截空；另安龙德、劫杀、大耗；岁前第七神称岁破；"
                               "阴男阳女天伤、天使互换。"),
        school_rule<Pan>("地盘以身宫、人盘以福德宫为命宫起盘：宫名、五行局、主星、长生与大限随之，"
                         "依年月日时所安之星不动。"),
        school_rule<AgeRule>("虚岁与小限在正月初一加一岁，或在每年的农历生日加一岁。"),
        school_rule<LayerYearBoundary>("流年及其下流月、流日、流年诸神换年之界；默认与年界相同。"),
        school_rule<Kuiyue>("庚年的天魁、天钺：丑未（同甲戊），或午寅（同辛）。"),
    };
    return rules;
}

std::vector<RuleInWords> non_default_rules(const ChartConfig& config) {
    std::vector<RuleInWords> out;
    add_if_not_default(out, config.year_boundary);
    add_if_not_default(out, config.midnight_rule);
    add_if_not_default(out, config.leap_month_rule);
    add_if_not_default(out, config.solar_date);
    // The configuration holds the table, not its kind, so the rows are compared; a table matching
    // no preset is reported as 自定义.
    add_if_not_default(out, sihua_table_kind(config.sihua_table));
    add_if_not_default(out, config.star_rules);
    add_if_not_default(out, config.pan);
    add_if_not_default(out, config.age_rule);
    add_if_not_default(out, config.layer_year_boundary);
    add_if_not_default(out, config.kuiyue);
    return out;
}

std::string schools_line(const ChartConfig& config) {
    std::string out;
    for (const RuleInWords& r : non_default_rules(config)) {
        out += out.empty() ? "流派：" : "；";
        out.append(r.label).append(" ").append(r.value);
    }
    return out;
}

std::string solar_date_note(const Chart& chart) {
    using std::chrono::days;
    using std::chrono::floor;
    if (!chart.input.true_solar_correction || chart.input.config.solar_date == SolarDate::true_solar) return "";
    const BirthInput& in = chart.input;
    const LocalDateTime corrected = true_solar_time_at(in.solar_datetime, in.longitude, in.clock_offset());
    // floor rounds towards the earlier day, so times before 1970 also land on their own date.
    const auto clock_day = floor<days>(in.solar_datetime);
    const auto corrected_day = floor<days>(corrected);
    // Under zi_chu a late 子 birth may be cast on the next day; the note
    // is for a chart cast on the clock's date only.
    if (corrected_day == clock_day || floor<days>(chart.solar_time) != clock_day) return "";
    // Skips the ten date characters and the separator: a clock time of 00:05 corrected to 23:40
    // gives 前一日 23:40.
    const std::string when = format_minutes(corrected).substr(11);
    return std::string("真太阳时为") + (corrected_day < clock_day ? "前一日 " : "后一日 ") + when + "，按出生当日排盘";
}

std::vector<std::string> solar_date_lines(const Chart& chart) {
    std::string note = solar_date_note(chart);
    if (note.empty()) return {};
    return {std::move(note), std::string(SOLAR_DATE_HINT)};
}

}  // namespace ziwei::core
