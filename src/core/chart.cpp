#include "core/chart.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/constants.hpp"
#include "core/luck.hpp"
#include "core/lunisolar.hpp"
#include "core/palaces.hpp"
#include "core/sihua.hpp"
#include "core/stars/brightness.hpp"
#include "core/stars/catalog.hpp"
#include "core/stars/groups.hpp"
#include "core/stars/major.hpp"
#include "core/stars/minor.hpp"
#include "core/ziwei_tianfu.hpp"

namespace ziwei::core {

namespace {

// Sort rank of a star group inside a palace: its place in GROUP_NAMES; a
// group not listed ranks last.
constexpr int GROUP_RANK_UNKNOWN = 9;

int group_rank(std::string_view group) noexcept {
    for (std::size_t i = 0; i < stars::GROUP_NAMES.size(); ++i)
        if (stars::GROUP_NAMES[i] == group) return static_cast<int>(i);
    return GROUP_RANK_UNKNOWN;
}
static_assert(Star{}.kind == stars::GROUP_NAMES[0], "a star is major unless placed otherwise");

constexpr int MAJOR_COUNT = static_cast<int>(stars::MAJOR_STARS.size());
constexpr int MINOR_COUNT = stars::MINOR_STAR_COUNT;
constexpr int STAR_COUNT = MAJOR_COUNT + MINOR_COUNT;  // slots: majors, then the registry

// Everything a cast needs to know about the stars, worked out once by name
// so that the hot path works on slot and branch indices only and fills each
// star with views of constant text. The marks come from running apply_sihua
// itself over all the stars, once per stem.
struct CastTables {
    std::array<base::PlainText, STAR_COUNT> name;      // the star tables' own text
    std::array<std::uint64_t, STAR_COUNT> name_key{};  // sihua_name_key of a two-character name, else 0
    // The same keys with their slots, in key order, for finding a star named
    // by a transformation table.
    std::array<std::pair<std::uint64_t, int>, STAR_COUNT> slot_by_key{};
    std::array<base::PlainText, STAR_COUNT> kind;                     // of stars::GROUP_NAMES
    std::array<std::array<base::PlainText, 12>, STAR_COUNT> grade{};  // by branch index
    std::array<std::array<base::PlainText, STAR_COUNT>, 10> mark{};   // by year stem index
    // Registry indices ordered by group rank, registry order within a rank
    // (a stable sort done once). Filing the minor stars in this order leaves
    // every palace's list already sorted the way a cast requires.
    std::array<std::int8_t, MINOR_COUNT> minor_order{};
    // Whether a registry star is placed under each star set (by StarRules).
    std::array<std::array<bool, MINOR_COUNT>, 2> in_set{};
    // Registry stars counted from the 命宫 (by its branch, with or without
    // the year's): under 地盘 and 人盘 they follow the chart's 命宫, while
    // the rest keep their natal places.
    std::array<int, MINOR_COUNT> from_life{};
    int from_life_count = 0;
    // Registry indices of the stars the rules move by name.
    int tianshang = -1;
    int tianshi = -1;
    int tiankui = -1;
    int tianyue = -1;
};

// Registry index of a minor star; -1 for a name not in the registry.
int registry_index(std::string_view name) {
    for (int i = 0; i < MINOR_COUNT; ++i)
        if (stars::RULES[i].name == name) return i;
    return -1;
}

const CastTables& cast_tables() {
    static const CastTables tables = [] {
        CastTables t;
        std::vector<Star> all(STAR_COUNT);
        std::array<int, STAR_COUNT> rank{};
        for (int i = 0; i < STAR_COUNT; ++i) {
            const bool major = i < MAJOR_COUNT;
            const base::PlainText name = major ? stars::MAJOR_STARS[i] : stars::RULES[i - MAJOR_COUNT].name;
            t.name[i] = name;
            if (name.size() == SIHUA_NAME_BYTES) t.name_key[i] = sihua_name_key(name);
            t.kind[i] = major ? stars::GROUP_NAMES[0] : stars::group_of(name);
            rank[i] = group_rank(t.kind[i]);
            const int row = stars::brightness_row(name);
            if (row >= 0)
                for (int b = 0; b < 12; ++b) t.grade[i][b] = stars::brightness_cell(row, b);
            all[i].name = name;
        }
        for (int i = 0; i < STAR_COUNT; ++i) t.slot_by_key[i] = {t.name_key[i], i};
        std::sort(t.slot_by_key.begin(), t.slot_by_key.end());
        for (int i = 0; i < MINOR_COUNT; ++i) {
            t.minor_order[i] = static_cast<std::int8_t>(i);
            const stars::StarSet set = stars::STARS[stars::star_index(stars::RULES[i].name)].set;
            t.in_set[static_cast<int>(StarRules::quanshu)][i] = set != stars::StarSet::zhongzhou;
            t.in_set[static_cast<int>(StarRules::zhongzhou)][i] = set != stars::StarSet::quanshu;
            const stars::RuleKind kind = stars::RULES[i].kind;
            if (kind == stars::RuleKind::ming_branch || kind == stars::RuleKind::ming_yz)
                t.from_life[t.from_life_count++] = i;
        }
        t.tianshang = registry_index("天伤");
        t.tianshi = registry_index("天使");
        t.tiankui = registry_index("天魁");
        t.tianyue = registry_index("天钺");
        std::stable_sort(t.minor_order.begin(), t.minor_order.end(),
                         [&](int a, int b) { return rank[MAJOR_COUNT + a] < rank[MAJOR_COUNT + b]; });
        for (int g = 0; g < 10; ++g) {
            std::vector<Star> marked = all;
            apply_sihua(marked, TIAN_GAN[g]);
            for (int i = 0; i < STAR_COUNT; ++i) t.mark[g][i] = marked[i].sihua;
        }
        return t;
    }();
    return tables;
}

}  // namespace

namespace {

// The pillars once the lunar date and casting month of the cast date are
// known, and the year number the year pillar was taken from.
std::pair<FourPillars, int> pillars_for(const BirthInput& inp, LocalDateTime tst, int zhi_index, const LunarInfo& lunar,
                                        int month) {
    const Date d = date_of(tst);
    FourPillars fp;
    int year = lunar.year;
    if (inp.config.year_boundary == YearBoundary::lichun) {
        year = static_cast<int>(d.year());
        if (!is_after_lichun(tst)) --year;
    }
    fp.year = year_ganzhi(year);
    fp.day = day_ganzhi(d);
    // The month pillar follows the lunar month number under either boundary.
    fp.month = month_ganzhi(std::string_view(fp.year).substr(0, 3), month);
    fp.hour = hour_ganzhi(std::string_view(fp.day).substr(0, 3), zhi_index);
    return {std::move(fp), year};
}

// Stem indices of 庚 and 辛.
constexpr int GENG = 6;
constexpr int XIN = 7;

// The branch the chart's 命宫 stands on: the natal 命宫's, the 身宫's, or
// the natal 福德宫's (the tenth palace, two branches on from the 命宫).
int chart_life_branch(Pan pan, int natal_life, int body) {
    switch (pan) {
        case Pan::di: return body;
        case Pan::ren: return mod(natal_life - PALACE_FUDE, 12);
        case Pan::tian: break;
    }
    return natal_life;
}

struct CastMoment {
    LocalDateTime moment;  // the cast moment
    int zhi_index = 0;     // hour branch index
};

// See build_chart.
CastMoment normalize_hour(const BirthInput& inp) {
    using std::chrono::days;
    using std::chrono::floor;
    const LocalDateTime clock = inp.solar_datetime;
    const LocalDateTime tst = inp.true_solar_correction ? true_solar_time_at(clock, inp.longitude, inp.clock_offset())
                                                        : clock;
    const int zhi = hour_to_zhi_index(fractional_hour(tst));
    if (inp.config.solar_date == SolarDate::true_solar) {
        // The date moves with the correction, and the midnight rule reads
        // the corrected time: a corrected 23:15 is the late 子 hour of its
        // own date.
        LocalDateTime moment = tst;
        if (inp.config.midnight_rule == MidnightRule::zi_chu && fractional_hour(tst) >= 23.0) {
            moment += days{1};
            check_range(moment);
        }
        return {moment, zhi};
    }
    // The correction picks the hour only: keep the clock's date, so a shift
    // of a few minutes across midnight never changes the day pillar or the
    // lunar day.
    LocalDateTime moment = floor<days>(clock) + (tst - floor<days>(tst));
    // zi_chu tests the clock hour so an early 子 birth corrected to before
    // midnight is not advanced a second time.
    if (inp.config.midnight_rule == MidnightRule::zi_chu && fractional_hour(clock) >= 23.0) {
        moment += days{1};
        check_range(moment);
    }
    return {moment, zhi};
}

}  // namespace

Chart build_chart(const BirthInput& inp) {
    Chart chart;
    build_chart(inp, chart);
    return chart;
}

void build_chart(const BirthInput& inp, Chart& chart) {
    const ChartConfig& cfg = inp.config;
    const CastTables& t = cast_tables();

    // Cast moment, lunar date, casting month and pillars. The converter is
    // a pure function of the date, so the pillars reuse this one answer.
    const CastMoment cast = normalize_hour(inp);
    const LocalDateTime tst = cast.moment;
    const int h = cast.zhi_index;
    const LunarInfo lunar = solar_to_lunar(date_of(tst));
    const int m = effective_lunar_month(lunar, cfg.leap_month_rule);
    auto [fp, pillar_year] = pillars_for(inp, tst, h, lunar, m);

    const std::string_view year_gz = fp.year;
    const std::string_view year_gan = year_gz.substr(0, 3);
    const int g = gan_index(year_gan);
    const int y = zhi_index(year_gz.substr(3));

    // Life and body palaces, bureau, Zi Wei and Tian Fu. Under 地盘 and
    // 人盘 the chart is laid from the natal 身宫 or 福德宫 as its 命宫; the
    // 身宫 keeps its branch.
    const int natal_life = ming_gong(m, h);
    const int body = shen_gong(m, h);
    const int life = chart_life_branch(cfg.pan, natal_life, body);
    const auto branches = palace_branches(life);
    const int ju = five_element_ju_index(palace_stem_index(g, life), life);
    const int zw = ziwei_index(ju, lunar.day);
    const int tf = tianfu_index(zw);

    // Star slots per branch, each list in placement order.
    struct Slots {
        std::array<std::int8_t, MAJOR_COUNT> major;
        std::array<std::int8_t, MINOR_COUNT> minor;
        int n_major = 0;
        int n_minor = 0;
    };
    std::array<Slots, 12> by_branch{};
    const auto major_at = stars::major_star_branches(zw, tf);
    for (int i = 0; i < MAJOR_COUNT; ++i) {
        Slots& s = by_branch[major_at[i]];
        s.major[s.n_major++] = static_cast<std::int8_t>(i);
    }
    // Minor stars: a star whose key is outside its table is absent.
    // Filed in group-rank order (see CastTables::minor_order), so each
    // palace's list is the stable sort of the registry order by group.
    if (cfg.include_minor_stars) {
        auto minor_at = stars::minor_star_branches(g, y, jiazi_index(year_gz), m, lunar.day, h, natal_life, body);
        // Read from their tables at the chart's 命宫 (key positions as minor.hpp lays them).
        if (life != natal_life) {
            for (int k = 0; k < t.from_life_count; ++k) {
                const stars::Rule& rule = stars::RULES[t.from_life[k]];
                minor_at[t.from_life[k]] = rule.table[rule.kind == stars::RuleKind::ming_branch ? life : life * 12 + y];
            }
        }
        // 中州 puts 天伤 in 疾厄 and 天使 in 仆役 for 阴男 and 阳女.
        const bool yang_year = g % 2 == 0;
        if (cfg.star_rules == StarRules::zhongzhou && (inp.gender == "male") != yang_year)
            std::swap(minor_at[t.tianshang], minor_at[t.tianshi]);
        // 午寅 for 庚 years: 庚 takes 辛's 魁钺.
        if (cfg.kuiyue == Kuiyue::ma_hu && g == GENG) {
            minor_at[t.tiankui] = stars::RULES[t.tiankui].table[XIN];
            minor_at[t.tianyue] = stars::RULES[t.tianyue].table[XIN];
        }
        const auto& in_set = t.in_set[static_cast<int>(cfg.star_rules)];
        for (const std::int8_t r : t.minor_order) {
            if (minor_at[r] < 0 || !in_set[r]) continue;
            Slots& s = by_branch[minor_at[r]];
            s.minor[s.n_minor++] = r;
        }
    }

    // The marks of the stem's row by star slot: the default table's are worked out
    // once; a row another table changes is looked up here.
    const bool marking = cfg.sihua_mode == SihuaMode::birth_year_only;
    const base::PlainText* marks = t.mark[g].data();
    std::array<base::PlainText, STAR_COUNT> row_marks{};
    if (marking && !same_sihua_row(cfg.sihua_table[g], SIHUA_QUANSHU[g])) {
        for (int k = 0; k < 4; ++k) {
            const std::string_view star = cfg.sihua_table[g][k];
            if (star.size() != SIHUA_NAME_BYTES) continue;
            const std::uint64_t key = sihua_name_key(star);
            // Every slot of that name (there is one).
            auto at = std::lower_bound(t.slot_by_key.begin(), t.slot_by_key.end(), std::pair{key, 0});
            for (; at != t.slot_by_key.end() && at->first == key; ++at) row_marks[at->second] = SIHUA_ORDER[k];
        }
        marks = row_marks.data();
    }
    const DaxianResult dx = daxian_periods(ju, inp.gender, year_gan);

    chart.input = inp;
    chart.solar_time = tst;
    chart.lunar = lunar;
    chart.ju = ju;
    chart.ming_index = life;
    chart.shen_index = body;
    chart.ziwei_index = zw;
    chart.tianfu_index = tf;
    chart.palaces.resize(12);

    // The twelve palaces with their stars (grade on the palace's
    // branch, kind, the year stem's mark when marking is on) and decades.
    for (int i = 0; i < 12; ++i) {
        const int b = branches[i];
        const Slots& s = by_branch[b];
        auto star_at = [&](std::vector<Star>& list, int slot) {
            // Every text is a view of the constant tables above: nothing is copied.
            Star& star = list.emplace_back();
            star.name = t.name[slot];
            star.brightness = t.grade[slot][b];
            if (marking) star.sihua = marks[slot];
            if (slot >= MAJOR_COUNT) star.kind = t.kind[slot];
        };
        // The lists keep what they held before: a reused chart allocates nothing.
        Palace& palace = chart.palaces[i];
        palace.major_stars.clear();
        palace.major_stars.reserve(s.n_major);
        for (int k = 0; k < s.n_major; ++k) star_at(palace.major_stars, s.major[k]);
        palace.minor_stars.clear();
        palace.minor_stars.reserve(s.n_minor);
        for (int k = 0; k < s.n_minor; ++k) star_at(palace.minor_stars, MAJOR_COUNT + s.minor[k]);

        const DaxianPeriod& period = dx.periods[i];
        palace.index = i;
        palace.branch = DI_ZHI[b];
        palace.stem = TIAN_GAN[palace_stem_index(g, b)];
        palace.name = PALACE_NAMES[i];
        palace.daxian_seq = period.seq;
        palace.daxian_start = period.start_age;
        palace.daxian_end = period.end_age;
        palace.is_body_palace = b == body;
    }

    chart.daxian_direction = dx.direction;
    chart.daxian_start_age = dx.start_age;
    chart.lunar_month_used = m;
    chart.year_zhi_index = y;
    chart.xiaoxian_start_index = xiaoxian_start_branch_index(y);
    chart.pillar_year = pillar_year;
    chart.four_pillars = std::move(fp);
}

}  // namespace ziwei::core
