#include "core/extras.hpp"

#include <cmath>
#include <cstdint>

#include "base/error.hpp"
#include "core/calendar.hpp"
#include "core/constants.hpp"
#include "core/palaces.hpp"
#include "core/render.hpp"
#include "core/stars/catalog.hpp"

namespace ziwei::core {

namespace {

// Branch of 长生 by bureau number 2-6 (水 申, 木 亥, 金 巳, 土 申, 火 寅).
constexpr std::array<int, 7> CHANG_SHENG_START = {-1, -1, SHEN, HAI, SI, SHEN, YIN};
// Branch of 将星 by the year branch's trine, y mod 4: 申子辰 子, 巳酉丑 酉, 寅午戌 午, 亥卯未 卯.
constexpr std::array<int, 4> JIANG_XING_START = {ZI, YOU, WU, MAO};

// 禄存's branch by year stem, from the star table (博士 stands with it).
constexpr std::array<int, 10> LU_CUN_AT = [] {
    std::array<int, 10> at{};
    for (int g = 0; g < 10; ++g) at[static_cast<std::size_t>(g)] = stars::branch_at(stars::LU_CUN, g);
    return at;
}();

// 命主 by the life palace's branch (by the year branch in the 中州 star
// set), 身主 by the year branch.
constexpr std::array<std::string_view, 12> MING_ZHU = {"贪狼", "巨门", "禄存", "文曲", "廉贞", "武曲",
                                                       "破军", "武曲", "廉贞", "文曲", "禄存", "巨门"};
constexpr std::array<std::string_view, 12> SHEN_ZHU = {"火星", "天相", "天梁", "天同", "文昌", "天机",
                                                       "火星", "天相", "天梁", "天同", "文昌", "天机"};

// The twelve 节 in month order from 寅: term k opens the month on branch k + 2.
constexpr std::array<std::string_view, 12> JIE = {"立春", "惊蛰", "清明", "立夏", "芒种", "小暑",
                                                  "立秋", "白露", "寒露", "立冬", "大雪", "小寒"};
constexpr double LICHUN_DEGREES = 315.0;
// Within this many degrees of a 节 (about a second of the sun's motion) the
// moment is settled against the term's moment itself, so that the 八字 and
// the chart's 立春 year boundary never disagree on the instant of a change.
constexpr double NEAR_TERM_DEGREES = 1e-5;

void lay(std::array<PalaceExtras, 12>& palaces, std::string_view PalaceExtras::*member,
         const std::array<std::string_view, 12>& ring, int start, int step) {
    for (int k = 0; k < 12; ++k) palaces[static_cast<std::size_t>(mod(start + step * k, 12))].*member = ring[k];
}

void lay_forward(std::array<std::string_view, 12>& by_branch, const std::array<std::string_view, 12>& ring, int start) {
    for (int k = 0; k < 12; ++k) by_branch[static_cast<std::size_t>(mod(start + k, 12))] = ring[k];
}

// A stem or branch character as a number, to find it without comparing texts.
constexpr std::uint32_t code_of(std::string_view ch) {
    std::uint32_t v = 0;
    for (char c : ch) v = v << 8 | static_cast<unsigned char>(c);
    return v;
}

template <class Text, std::size_t N>
constexpr std::array<std::uint32_t, N> codes_of(const std::array<Text, N>& texts) {
    std::array<std::uint32_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = code_of(texts[i]);
    return out;
}

constexpr auto GAN_CODES = codes_of(TIAN_GAN);
constexpr auto ZHI_CODES = codes_of(DI_ZHI);

// Cycle position of a pillar text: what jiazi_index answers, without comparing texts.
int pillar_index(std::string_view gz) {
    if (gz.size() == 6) {
        const std::uint32_t g = code_of(gz.substr(0, 3));
        const std::uint32_t z = code_of(gz.substr(3, 3));
        int gi = -1;
        int zi = -1;
        for (int i = 0; i < 10; ++i)
            if (GAN_CODES[static_cast<std::size_t>(i)] == g) gi = i;
        for (int i = 0; i < 12; ++i)
            if (ZHI_CODES[static_cast<std::size_t>(i)] == z) zi = i;
        if (gi >= 0 && zi >= 0 && gi % 2 == zi % 2) return mod(6 * gi - 5 * zi, 60);
    }
    throw LookupError(std::string(gz));
}

// 纳音 by cycle position, from the engine's table of names.
const std::array<std::string_view, 60>& nayin_by_index() {
    static const std::array<std::string_view, 60> table = [] {
        std::array<std::string_view, 60> t{};
        for (std::size_t n = 0; n < 60; ++n) t[n] = NAYIN_NAME.find(JIA_ZI[n])->second;
        return t;
    }();
    return table;
}

void check_branch(int b) {
    if (b < 0 || b > 11) throw LookupError("地支序号 " + std::to_string(b));
}

// The month of the 八字 as k = 0 (寅) ... 11 (丑).
int jie_month(LocalDateTime moment) {
    const double lon = detail::sun_apparent_longitude(detail::julian_day(moment, CN_TZ));
    const double from = std::fmod(lon - LICHUN_DEGREES + 360.0, 360.0);
    int k = static_cast<int>(from / 30.0);
    if (k > 11) k = 11;
    const double into = from - 30.0 * k;
    if (into >= NEAR_TERM_DEGREES && into <= 30.0 - NEAR_TERM_DEGREES) return k;
    // Next to a term: compare with the moment the engine gives that term in the moment's own year.
    const int term = into < NEAR_TERM_DEGREES ? k : (k + 1) % 12;
    const int year = static_cast<int>(date_of(moment).year());
    return moment >= solar_term_datetime(year, JIE[static_cast<std::size_t>(term)]) ? term : mod(term - 1, 12);
}

}  // namespace

std::array<std::string_view, 4> solar_term_pillars(LocalDateTime moment, std::string_view day, std::string_view hour) {
    check_range(moment);
    const int k = jie_month(moment);
    const Date d = date_of(moment);
    int year = static_cast<int>(d.year());
    // January and February before 立春 are still in the months 子 and 丑 of the year before.
    if (static_cast<unsigned>(d.month()) <= 2 && k >= 10) --year;
    const int y = year_ganzhi_index(year);
    // The month pillar's rule (see month_ganzhi): month 1 on 寅 takes the
    // five-tiger stem of the year, each month after it the next stem.
    const int stem = mod(WU_HU_DUN_INDEX[static_cast<std::size_t>(y % 10)] + k, 10);
    const int month = mod(6 * stem - 5 * ((k + 2) % 12), 60);
    return {JIA_ZI[static_cast<std::size_t>(y)], JIA_ZI[static_cast<std::size_t>(month)],
            JIA_ZI[static_cast<std::size_t>(pillar_index(day))], JIA_ZI[static_cast<std::size_t>(pillar_index(hour))]};
}

ChartExtras chart_extras(const Chart& chart, std::optional<int> year_branch) {
    const std::string& year_gz = chart.four_pillars.year;
    const int n = pillar_index(year_gz);
    const int g = n % 10;
    const int y = n % 12;
    if (chart.ju < 2 || chart.ju > 6) throw LookupError("局数 " + std::to_string(chart.ju));
    const int step = chart.daxian_direction == "顺" ? 1 : -1;

    ChartExtras out;
    auto& p = out.palaces;
    lay(p, &PalaceExtras::changsheng, CHANG_SHENG_RING, CHANG_SHENG_START[static_cast<std::size_t>(chart.ju)], step);
    lay(p, &PalaceExtras::boshi, BO_SHI_RING, LU_CUN_AT[static_cast<std::size_t>(g)], step);
    const bool zhongzhou = chart.input.config.star_rules == StarRules::zhongzhou;
    const auto& sui_qian = zhongzhou ? SUI_QIAN_RING_ZHONGZHOU : SUI_QIAN_RING;
    lay(p, &PalaceExtras::suiqian, sui_qian, y, 1);
    lay(p, &PalaceExtras::jiangqian, JIANG_QIAN_RING, JIANG_XING_START[static_cast<std::size_t>(y % 4)], 1);

    // Borrowed stars: an empty palace takes the opposite palace's major stars.
    std::array<const Palace*, 12> at{};
    const auto branches = palace_branches(chart.ming_index);
    for (std::size_t i = 0; i < chart.palaces.size() && i < 12; ++i)
        at[static_cast<std::size_t>(branches[i])] = &chart.palaces[i];
    for (int b = 0; b < 12; ++b) {
        const Palace* self = at[static_cast<std::size_t>(b)];
        const Palace* opposite = at[static_cast<std::size_t>((b + 6) % 12)];
        if (!self || !opposite || !self->major_stars.empty()) continue;
        PalaceExtras& e = p[static_cast<std::size_t>(b)];
        for (const Star& s : opposite->major_stars) {
            if (e.borrowed_count == MAX_BORROWED) break;
            e.borrowed[static_cast<std::size_t>(e.borrowed_count++)] = s.name;
        }
    }

    out.ming_zhu = MING_ZHU[static_cast<std::size_t>(zhongzhou ? y : mod(chart.ming_index, 12))];
    out.shen_zhu = SHEN_ZHU[static_cast<std::size_t>(y)];
    // The palace from 寅 to 亥 whose stem is the year stem: the five tigers put
    // the stem w on 寅, so it is the palace (g - w) mod 10 palaces past 寅.
    out.laiyin = YIN + mod(g - WU_HU_DUN_INDEX[static_cast<std::size_t>(g)], 10);
    out.shengxiao = SHENG_XIAO[static_cast<std::size_t>(y)];
    out.nayin = nayin_by_index()[static_cast<std::size_t>(n)];
    out.bazi = solar_term_pillars(chart.solar_time, chart.four_pillars.day, chart.four_pillars.hour);

    if (year_branch) {
        check_branch(*year_branch);
        YearRings& yr = out.year.emplace();
        yr.branch = *year_branch;
        lay_forward(yr.suiqian, sui_qian, yr.branch);
        lay_forward(yr.jiangqian, JIANG_QIAN_RING, JIANG_XING_START[static_cast<std::size_t>(yr.branch % 4)]);
    }
    return out;
}

std::string render_extras_text(const Chart& chart, const ChartExtras& extras) {
    using detail::pad;
    // "子 命宫", four rings, the year's two, the borrowed stars: at most
    // 8 + 4 * 6 + 2 * 10 + 9 columns, the width of the chart drawing.
    constexpr int PALACE_W = 8;
    constexpr int RING_W = 6;
    constexpr int YEAR_W = 10;
    const auto& b = chart.four_pillars;
    std::string out;
    out.append("命主 ").append(extras.ming_zhu).append("  身主 ").append(extras.shen_zhu);
    out.append("  来因宫 ").append(DI_ZHI[static_cast<std::size_t>(extras.laiyin)]).append("\n");
    out.append("生肖 ").append(extras.shengxiao).append("  纳音 ").append(extras.nayin).append("\n");
    out.append("八字（节气） ");
    for (int i = 0; i < 4; ++i) out.append(i ? " " : "").append(extras.bazi[static_cast<std::size_t>(i)]);
    out.append("\n四柱（农历月） ").append(b.str()).append("\n");

    out.append(pad("宫位", PALACE_W));
    for (auto head : {"长生", "博士", "岁前", "将前"}) out.append(pad(head, RING_W));
    if (extras.year) {
        out.append(pad("流年岁前", YEAR_W)).append(pad("流年将前", YEAR_W));
    }
    out.append("借对宫");
    const auto palace_at = branch_palace_map(chart.ming_index);
    for (int z = 0; z < 12; ++z) {
        const PalaceExtras& e = extras.palaces[static_cast<std::size_t>(z)];
        std::string line = std::string(DI_ZHI[static_cast<std::size_t>(z)]).append(" ");
        line = pad(line.append(PALACE_NAMES[static_cast<std::size_t>(palace_at[static_cast<std::size_t>(z)])]),
                   PALACE_W);
        for (auto name : {e.changsheng, e.boshi, e.suiqian, e.jiangqian}) line.append(pad(name, RING_W));
        if (extras.year) {
            line.append(pad(extras.year->suiqian[static_cast<std::size_t>(z)], YEAR_W));
            line.append(pad(extras.year->jiangqian[static_cast<std::size_t>(z)], YEAR_W));
        }
        for (int k = 0; k < e.borrowed_count; ++k)
            line.append(k ? " " : "").append(e.borrowed[static_cast<std::size_t>(k)]);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out.append("\n").append(line);
    }
    return out;
}

}  // namespace ziwei::core
