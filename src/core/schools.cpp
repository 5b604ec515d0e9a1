#include "core/schools.hpp"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/sihua.hpp"

namespace ziwei::core {

namespace {

template <class Rule>
SchoolRule school_rule() {
    using Table = RuleTable<Rule>;
    return {Table::param, Table::label, {Table::choices.begin(), Table::choices.end()}};
}

template <class Rule>
void add_if_not_default(std::vector<RuleInWords>& out, Rule value) {
    if (value == Rule{}) return;
    out.push_back({RuleTable<Rule>::param, RuleTable<Rule>::label, rule_words(value)});
}

}  // namespace

const std::array<SchoolRule, 5>& school_rules() {
    static const std::array<SchoolRule, 5> rules = {
        school_rule<YearBoundary>(), school_rule<MidnightRule>(), school_rule<LeapMonthRule>(),
        school_rule<SolarDate>(),    school_rule<SihuaKind>(),
    };
    return rules;
}

std::vector<RuleInWords> non_default_rules(const ChartConfig& config) {
    std::vector<RuleInWords> out;
    add_if_not_default(out, config.year_boundary);
    add_if_not_default(out, config.midnight_rule);
    add_if_not_default(out, config.leap_month_rule);
    add_if_not_default(out, config.solar_date);
    add_if_not_default(out, sihua_table_kind(config.sihua_table));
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
    const auto clock_day = floor<days>(in.solar_datetime);
    const auto corrected_day = floor<days>(corrected);
    // Under zi_chu a late 子 birth may be cast on the next day; the note
    // is for a chart cast on the clock's date only.
    if (corrected_day == clock_day || floor<days>(chart.solar_time) != clock_day) return "";
    const std::string when = format_minutes(corrected).substr(11);
    return std::string("真太阳时为") + (corrected_day < clock_day ? "前一日 " : "后一日 ") + when + "，按出生当日排盘";
}

std::vector<std::string> solar_date_lines(const Chart& chart) {
    std::string note = solar_date_note(chart);
    if (note.empty()) return {};
    return {std::move(note), std::string(SOLAR_DATE_HINT)};
}

}  // namespace ziwei::core
