#include "core/yunxian.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "base/error.hpp"
#include "core/luck.hpp"
#include "core/lunisolar.hpp"
#include "core/palaces.hpp"
#include "core/sihua.hpp"
#include "core/stars/minor.hpp"

namespace ziwei::core {

namespace {

using Table = std::span<const std::int8_t>;

// The natal table of a registry star (keyed by stem or by branch index).
Table natal_table(std::string_view name) {
    for (const auto& rule : stars::RULES)
        if (rule.name == name) return rule.table;
    throw LookupError(std::string(name));
}

// The natal tables a layer's moving stars are read from. The natal 擎羊 and
// 陀罗 stand one branch after and before 禄存, and 天喜 opposite 红鸾, as
// the layer's 羊, 陀 and 喜 do.
struct MovingTables {
    Table kui = natal_table("天魁");
    Table yue = natal_table("天钺");
    Table lu = natal_table("禄存");
    Table yang = natal_table("擎羊");
    Table tuo = natal_table("陀罗");
    Table ma = natal_table("天马");
    Table luan = natal_table("红鸾");
    Table xi = natal_table("天喜");
};

// The registry is built at compile time, so this may read it at start-up.
const MovingTables TABLES;

// Stem indices of 庚 and 辛.
constexpr int GENG = 6;
constexpr int XIN = 7;

// Under the 午寅 rule a 庚 stem takes 辛's 魁钺, as the natal ones do.
MovingStars moving_stars(int stem, int branch, Kuiyue kuiyue) {
    const int ky = kuiyue == Kuiyue::ma_hu && stem == GENG ? XIN : stem;
    return {TABLES.kui[ky],    TABLES.yue[ky],   LAYER_CHANG[stem], LAYER_QU[stem],      TABLES.lu[stem],
            TABLES.yang[stem], TABLES.tuo[stem], TABLES.ma[branch], TABLES.luan[branch], TABLES.xi[branch]};
}

// A layer whose 命宫 stands at `branch` with stem `stem`, transforming by `table`.
void fill_layer(YunxianLayer& layer, int branch, int stem, const SihuaTable& table) {
    layer.branch = branch;
    layer.stem = stem;
    layer.sihua = table[stem];
    for (int b = 0; b < 12; ++b) layer.palace_names[b] = PALACE_NAMES[mod(branch - b, 12)];
}

// The year number of the chart's year pillar; a chart made by hand without
// one counts its lunar year.
int birth_year_number(const Chart& chart) { return chart.pillar_year ? chart.pillar_year : chart.lunar.year; }

// The year number holding `at` under `boundary`, with the lunar date of `at` at hand.
int year_under(YearBoundary boundary, Date at, const LunarInfo& lunar) {
    if (boundary != YearBoundary::lichun) return lunar.year;
    // The day of 立春 belongs to the new year: the test reads its last moment.
    using namespace std::chrono;
    const LocalDateTime day_end = local_days{at} + days{1} - microseconds{1};
    const int year = static_cast<int>(at.year());
    return is_after_lichun(day_end) ? year : year - 1;
}

// The nominal age at `at` (lunar date `lunar`). By default it counts one
// more at each new year, as the chart's own year boundary counts years.
// Under the birthday rule it counts one more on each lunar birthday: the
// birth's lunar month (the ordinary month of that number for a leap one)
// and day, 三十 falling back to 廿九 in a month of 29 days.
int nominal_age(const Chart& chart, Date at, const LunarInfo& lunar, int layer_year) {
    const ChartConfig& cfg = chart.input.config;
    if (cfg.age_rule == AgeRule::lunar_newyear) {
        const int year = cfg.layer_year_boundary == LayerYearBoundary::follow
                             ? layer_year
                             : year_under(cfg.year_boundary, at, lunar);
        return year - birth_year_number(chart) + 1;
    }
    // Compared on the lunar dates: a leap month follows the ordinary month of
    // its number, and only the 廿九 of the birth's month, for a birth on 三十,
    // needs that month's length.
    const LunarInfo& birth = chart.lunar;
    bool reached = lunar.month != birth.month ? lunar.month > birth.month
                                              : lunar.is_leap_month || lunar.day >= birth.day;
    if (!reached && lunar.month == birth.month && birth.day == 30 && lunar.day == 29) {
        std::string why;
        reached = !lunar_to_solar(lunar.year, lunar.month, 30, false, why);
    }
    return lunar.year - birth.year + (reached ? 1 : 0);
}

// A month, day or hour layer with its 命宫 at `branch` and its pillar `ganzhi`.
void fill_fine_layer(FineLayer& layer, int branch, int ganzhi, const SihuaTable& table, Kuiyue kuiyue) {
    fill_layer(layer, branch, ganzhi % 10, table);
    layer.ganzhi = ganzhi;
    layer.stars = moving_stars(ganzhi % 10, ganzhi % 12, kuiyue);
}

}  // namespace

int layer_year(const Chart& chart, Date at) {
    const YearBoundary boundary = chart.input.config.layer_boundary();
    if (boundary != YearBoundary::lichun) return solar_to_lunar(at).year;
    return year_under(boundary, at, LunarInfo{});
}

int doujun_branch(const Chart& chart, int year_branch) {
    const int hour_branch = zhi_index(chart.four_pillars.hour_zhi());
    return mod(year_branch - (chart.lunar_month_used - 1) + std::max(hour_branch, 0), 12);
}

Yunxian yunxian(const Chart& chart, Date at, std::optional<std::chrono::minutes> clock) {
    Yunxian out;
    out.at = at;
    out.lunar = solar_to_lunar(at);
    out.lunar_year = year_under(chart.input.config.layer_boundary(), at, out.lunar);
    out.year_ganzhi = year_ganzhi_index(out.lunar_year);
    out.nominal_age = nominal_age(chart, at, out.lunar, out.lunar_year);
    if (out.nominal_age < 1) throw Error(std::string(YUNXIAN_BEFORE_BIRTH));
    const int age = out.nominal_age;

    const BranchMap by_branch = branch_palace_map(chart.ming_index);
    const auto stem_at = [&](int branch) { return gan_index(chart.palaces[by_branch[branch]].stem); };
    const auto branch_of = [&](int palace) { return mod(chart.ming_index - palace, 12); };
    const SihuaTable& table = chart.input.config.sihua_table;
    const Kuiyue kuiyue = chart.input.config.kuiyue;

    // The decade holding the age; before the first one, the childhood limit.
    if (age <= tongxian_last_age(chart)) {
        DaxianLayer& d = out.decade.emplace();
        const int b = branch_of(TONGXIAN_PALACES[age - 1]);
        fill_layer(d, b, stem_at(b), table);
        d.start_age = d.end_age = age;
        d.childhood = true;
    } else {
        for (const Palace& p : chart.palaces) {
            if (!p.daxian_start || !p.daxian_end || age < *p.daxian_start || age > *p.daxian_end) continue;
            DaxianLayer& d = out.decade.emplace();
            const int b = branch_of(p.index);
            fill_layer(d, b, stem_at(b), table);
            d.start_age = *p.daxian_start;
            d.end_age = *p.daxian_end;
            break;
        }
    }
    if (out.decade) out.decade->stars = moving_stars(out.decade->stem, out.decade->branch, kuiyue);

    const int minor = branch_of(xiaoxian_palace_index(age, chart.input.gender, chart.year_zhi_index, by_branch));
    fill_layer(out.minor, minor, stem_at(minor), table);

    const int year_stem = out.year_ganzhi % 10;
    const int year_branch = out.year_ganzhi % 12;
    fill_layer(out.year, year_branch, year_stem, table);
    out.year.stars = moving_stars(year_stem, year_branch, kuiyue);

    // The month and day always go by the lunar date of `at`: under the 立春
    // boundary a date after 立春 but before the new year is month 12 of the
    // new year, counted from its 斗君.
    out.lunar_month = effective_lunar_month(out.lunar, chart.input.config.leap_month_rule);
    out.doujun = doujun_branch(chart, year_branch);
    const int month_branch = mod(out.doujun + out.lunar_month - 1, 12);
    fill_fine_layer(out.month, month_branch, month_ganzhi_index(year_stem, out.lunar_month), table, kuiyue);
    const int day_branch = mod(month_branch + out.lunar.day - 1, 12);
    const int day_ganzhi = day_ganzhi_index(at);
    fill_fine_layer(out.day, day_branch, day_ganzhi, table, kuiyue);
    if (clock) {
        const int hour_zhi = hour_to_zhi_index(static_cast<double>(clock->count()) / 60.0);
        fill_fine_layer(out.hour.emplace(), mod(day_branch + hour_zhi, 12),
                        hour_ganzhi_index(day_ganzhi % 10, hour_zhi), table, kuiyue);
    }
    return out;
}

int tongxian_last_age(const Chart& chart) {
    const int first_age = chart.daxian_start_age.value_or(0);
    return std::clamp(first_age - 1, 0, static_cast<int>(TONGXIAN_PALACES.size()));
}

LifeYear life_year(const Chart& chart, int age) {
    // The inverse of yunxian's nominal age: the year of birth is age 1.
    const int year = birth_year_number(chart) + age - 1;
    return {year, year_ganzhi_index(year), age};
}

std::vector<DaxianSpan> daxian_spans(const Chart& chart) {
    std::vector<DaxianSpan> out;
    out.reserve(13);
    const auto add = [&](int start, int end, int branch, bool childhood, int stem) {
        DaxianSpan& span = out.emplace_back(DaxianSpan{start, end, branch, childhood, {}, stem});
        span.years.reserve(static_cast<std::size_t>(end - start) + 1);
        for (int age = start; age <= end; ++age) span.years.push_back(life_year(chart, age));
    };
    if (const int last = tongxian_last_age(chart); last >= 1) add(1, last, -1, true, -1);

    std::vector<const Palace*> decades;
    for (const Palace& p : chart.palaces)
        if (p.daxian_start && p.daxian_end) decades.push_back(&p);
    std::sort(decades.begin(), decades.end(),
              [](const Palace* a, const Palace* b) { return *a->daxian_start < *b->daxian_start; });
    for (const Palace* p : decades)
        add(*p->daxian_start, *p->daxian_end, mod(chart.ming_index - p->index, 12), false, gan_index(p->stem));
    return out;
}

std::array<std::vector<int>, 12> xiaoxian_ages(const Chart& chart, int last_age) {
    const BranchMap by_branch = branch_palace_map(chart.ming_index);
    std::array<std::vector<int>, 12> out;
    for (int age = 1; age <= last_age; ++age)
        out[static_cast<std::size_t>(xiaoxian_palace_index(age, chart.input.gender, chart.year_zhi_index, by_branch))]
            .push_back(age);
    return out;
}

}  // namespace ziwei::core
