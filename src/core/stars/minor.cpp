#include "core/stars/minor.hpp"

#include <stdexcept>

#include "core/constants.hpp"

namespace ziwei::core::stars {

namespace {

constexpr int KIND_COUNT = 12;

constexpr int key_count(RuleKind kind) {
    switch (kind) {
        case RuleKind::year_gan: return 10;
        case RuleKind::year_zhi:
        case RuleKind::lunar_month:
        case RuleKind::hour_index:
        case RuleKind::ming_branch: return 12;
        case RuleKind::year_zhi_hour:
        case RuleKind::ming_yz:
        case RuleKind::shen_yz: return 144;
        case RuleKind::year_gz: return 60;
        case RuleKind::month_day:
        case RuleKind::ming_offset:
        case RuleKind::shen_offset: return 360;
    }
    return 0;
}

// Branch index of the i-th character of a run of branch characters. The
// literal tables below are written as such runs so they read like the
// reference tables; a character that is not a branch is a typo and stops
// the build, since every table is filled at compile time.
constexpr int branch_at(std::string_view run, int i) {
    const std::string_view ch = run.substr(static_cast<std::size_t>(i) * 3, 3);
    for (int z = 0; z < 12; ++z)
        if (DI_ZHI[z] == ch) return z;
    throw std::logic_error("minor star table: not a branch");
}

// 禄存 by year stem; 擎羊 and 陀罗 stand one branch either side of it.
constexpr std::string_view LU_CUN = "寅卯巳午巳午申酉亥子";
// Start branch of 火星 / 铃星 by the year branch's class y mod 4 (子辰申, 丑巳酉, 寅午戌, 卯未亥).
constexpr std::string_view HUO_XING_START = "寅卯丑酉";
constexpr std::string_view LING_XING_START = "戌戌卯戌";

// 孤辰 goes by the seasonal trio of the year branch (亥子丑, 寅卯辰, ...).
constexpr int gu_chen(int y) { return 3 * (mod(y + 1, 12) / 3) + 2; }

// A placement rule: the branch index (an offset for the two offset kinds)
// for one key, before wrapping into 0-11. Its arguments are the key's
// parts: (g), (y), (m), (h), (L) or (n) alone, or the pairs (y, h),
// (L, y), (B, y) and (m, d); the second argument of a one-part key is unused.
using RuleFn = int (*)(int, int);

struct RuleDef {
    std::string_view name;
    RuleKind kind;
    RuleFn rule;
};

// The registry. Its order is the order of every result: the first fifty by
// code point of the name, then 恩光 and 天贵.
constexpr std::array<RuleDef, MINOR_STAR_COUNT> DEFS = {{
    {"三台", RuleKind::month_day, [](int m, int d) { return m + d + 2; }},
    {"八座", RuleKind::month_day, [](int m, int d) { return 24 - m - d; }},
    {"凤阁", RuleKind::year_zhi, [](int y, int) { return 10 - y; }},
    {"华盖", RuleKind::year_zhi, [](int y, int) { return 4 - 3 * y; }},
    {"台辅", RuleKind::hour_index, [](int h, int) { return h + 6; }},
    {"右弼", RuleKind::lunar_month, [](int m, int) { return 11 - m; }},
    {"咸池", RuleKind::year_zhi, [](int y, int) { return 9 - 3 * y; }},
    {"地劫", RuleKind::hour_index, [](int h, int) { return h + 11; }},
    {"地空", RuleKind::hour_index, [](int h, int) { return 11 - h; }},
    {"天伤", RuleKind::ming_branch, [](int L, int) { return L + 5; }},
    {"天使", RuleKind::ming_branch, [](int L, int) { return L + 7; }},
    {"天刑", RuleKind::lunar_month, [](int m, int) { return m + 8; }},
    {"天厨", RuleKind::year_gan, [](int g, int) { return branch_at("巳午子巳午申寅午酉亥", g); }},
    {"天哭", RuleKind::year_zhi, [](int y, int) { return 6 - y; }},
    {"天喜", RuleKind::year_zhi, [](int y, int) { return 9 - y; }},
    {"天姚", RuleKind::lunar_month, [](int m, int) { return m; }},
    {"天官", RuleKind::year_gan, [](int g, int) { return branch_at("未辰巳寅卯酉亥酉戌午", g); }},
    {"天寿", RuleKind::shen_yz, [](int B, int y) { return B + y; }},
    {"天巫", RuleKind::lunar_month, [](int m, int) { return branch_at("巳申寅亥", (m - 1) % 4); }},
    {"天德", RuleKind::year_zhi, [](int y, int) { return 9 + y; }},
    {"天才", RuleKind::ming_yz, [](int L, int y) { return L + y; }},
    {"天月", RuleKind::lunar_month, [](int m, int) { return branch_at("戌巳辰寅未卯亥未寅午戌寅", m - 1); }},
    {"天福", RuleKind::year_gan, [](int g, int) { return branch_at("酉申子亥卯寅午巳午巳", g); }},
    {"天空", RuleKind::year_zhi, [](int y, int) { return 1 + y; }},
    {"天虚", RuleKind::year_zhi, [](int y, int) { return 6 + y; }},
    {"天钺", RuleKind::year_gan, [](int g, int) { return branch_at("未申酉酉未申未寅巳巳", g); }},
    {"天马", RuleKind::year_zhi, [](int y, int) { return 2 - 3 * y; }},
    {"天魁", RuleKind::year_gan, [](int g, int) { return branch_at("丑子亥亥丑子丑午卯卯", g); }},
    {"孤辰", RuleKind::year_zhi, [](int y, int) { return gu_chen(y); }},
    {"寡宿", RuleKind::year_zhi, [](int y, int) { return gu_chen(y) - 4; }},
    {"封诰", RuleKind::hour_index, [](int h, int) { return h + 2; }},
    {"左辅", RuleKind::lunar_month, [](int m, int) { return m + 3; }},
    {"年解", RuleKind::year_zhi, [](int y, int) { return 10 - y; }},
    {"截路", RuleKind::year_gan, [](int g, int) { return 8 - 2 * (g % 5); }},
    {"擎羊", RuleKind::year_gan, [](int g, int) { return branch_at(LU_CUN, g) + 1; }},
    {"文昌", RuleKind::hour_index, [](int h, int) { return 10 - h; }},
    {"文曲", RuleKind::hour_index, [](int h, int) { return h + 4; }},
    // The void branch of the year pillar's decade that shares the year branch's parity.
    {"旬空", RuleKind::year_gz, [](int n, int) { return n - n % 10 + 10 + (n % 12) % 2; }},
    {"月德", RuleKind::year_zhi, [](int y, int) { return 5 + y; }},
    {"火星", RuleKind::year_zhi_hour, [](int y, int h) { return branch_at(HUO_XING_START, y % 4) + h; }},
    {"破碎", RuleKind::year_zhi, [](int y, int) { return 5 - 4 * (y % 3); }},
    {"禄存", RuleKind::year_gan, [](int g, int) { return branch_at(LU_CUN, g); }},
    {"空亡", RuleKind::year_gan, [](int g, int) { return 9 - 2 * (g % 5); }},
    {"红鸾", RuleKind::year_zhi, [](int y, int) { return 3 - y; }},
    {"蜚廉", RuleKind::year_zhi, [](int y, int) { return 8 - 3 * (y / 3) + y % 3; }},
    {"解神", RuleKind::lunar_month, [](int m, int) { return 8 + 2 * ((m - 1) / 2); }},
    {"铃星", RuleKind::year_zhi_hour, [](int y, int h) { return branch_at(LING_XING_START, y % 4) + h; }},
    {"阴煞", RuleKind::lunar_month, [](int m, int) { return 4 - 2 * m; }},
    {"陀罗", RuleKind::year_gan, [](int g, int) { return branch_at(LU_CUN, g) + 11; }},
    {"龙池", RuleKind::year_zhi, [](int y, int) { return 4 + y; }},
    {"恩光", RuleKind::ming_offset, [](int m, int d) { return d - m + 7; }},
    {"天贵", RuleKind::shen_offset, [](int m, int d) { return d - m + 1; }},

}};

// The rule's value for the key at flat position k. Key positions:
//   stem g -> g;  branch -> its index;  month m -> m - 1;  hour h -> h;
//   branch pair (a, b) -> a * 12 + b;  cycle pair n -> n;  (m, d) -> (m - 1) * 30 + (d - 1).
constexpr int rule_value(const RuleDef& def, int k) {
    switch (def.kind) {
        case RuleKind::lunar_month: return def.rule(k + 1, 0);
        case RuleKind::year_zhi_hour:
        case RuleKind::ming_yz:
        case RuleKind::shen_yz: return def.rule(k / 12, k % 12);
        case RuleKind::month_day:
        case RuleKind::ming_offset:
        case RuleKind::shen_offset: return def.rule(k / 30 + 1, k % 30 + 1);
        default: return def.rule(k, 0);
    }
}

constexpr std::size_t TABLE_SIZE = [] {
    std::size_t n = 0;
    for (const auto& def : DEFS) n += static_cast<std::size_t>(key_count(def.kind));
    return n;
}();

// Every table, filled from its rule over the whole key domain and laid end
// to end in registry order, so one placement pass reads one small block.
constexpr std::array<std::int8_t, TABLE_SIZE> TABLES = [] {
    std::array<std::int8_t, TABLE_SIZE> out{};
    std::size_t at = 0;
    for (const auto& def : DEFS)
        for (int k = 0; k < key_count(def.kind); ++k)
            out[at++] = static_cast<std::int8_t>(mod(rule_value(def, k), 12));
    return out;
}();

}  // namespace

std::string_view rule_kind_name(RuleKind kind) {
    switch (kind) {
        case RuleKind::year_gan: return "year_gan";
        case RuleKind::year_zhi: return "year_zhi";
        case RuleKind::lunar_month: return "lunar_month";
        case RuleKind::hour_index: return "hour_index";
        case RuleKind::ming_branch: return "ming_branch";
        case RuleKind::year_zhi_hour: return "year_zhi_hour";
        case RuleKind::ming_yz: return "ming_yz";
        case RuleKind::shen_yz: return "shen_yz";
        case RuleKind::year_gz: return "year_gz";
        case RuleKind::month_day: return "month_day";
        case RuleKind::ming_offset: return "ming_offset";
        case RuleKind::shen_offset: return "shen_offset";
    }
    return "";
}

int rule_key_count(RuleKind kind) { return key_count(kind); }

// Built at compile time, so the registry is usable from any static
// initialiser of another file.
constinit const std::array<Rule, MINOR_STAR_COUNT> RULES = [] {
    std::array<Rule, MINOR_STAR_COUNT> out{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < DEFS.size(); ++i) {
        const auto n = static_cast<std::size_t>(key_count(DEFS[i].kind));
        out[i] = Rule{DEFS[i].name, DEFS[i].kind, std::span<const std::int8_t>(TABLES).subspan(at, n)};
        at += n;
    }
    return out;
}();

const std::map<std::string, std::string, std::less<>> STAR_TYPES = [] {
    const std::pair<std::string_view, std::vector<std::string_view>> by_label[] = {
        {"soft", {"右弼", "天钺", "天魁", "左辅", "文昌", "文曲"}},
        {"tough", {"地劫", "地空", "擎羊", "火星", "铃星", "陀罗"}},
        {"lucun", {"禄存"}},
        {"tianma", {"天马"}},
        {"flower", {"咸池", "天喜", "天姚", "红鸾"}},
        {"helper", {"年解", "解神"}},
        {"adjective",
         {"三台", "八座", "凤阁", "华盖", "台辅", "天伤", "天使", "天刑", "天厨", "天哭", "天官",
          "天寿", "天巫", "天德", "天才", "天月", "天福", "天空", "天虚", "天贵", "孤辰", "寡宿",
          "封诰", "恩光", "截路", "旬空", "月德", "破碎", "空亡", "蜚廉", "阴煞", "龙池"}},
    };
    std::map<std::string, std::string, std::less<>> out;
    for (const auto& [label, names] : by_label)
        for (auto name : names) out.emplace(std::string(name), std::string(label));
    return out;
}();

std::array<std::int8_t, MINOR_STAR_COUNT> minor_star_branches(
    int year_gan, int year_zhi, int year_gz, int lunar_month, int lunar_day,
    int hour_index, int ming_index, int shen_index) {
    const bool g_ok = year_gan >= 0 && year_gan < 10;
    const bool y_ok = year_zhi >= 0 && year_zhi < 12;
    const bool n_ok = year_gz >= 0 && year_gz < 60;
    const bool m_ok = lunar_month >= 1 && lunar_month <= 12;
    const bool d_ok = lunar_day >= 1 && lunar_day <= 30;
    const bool h_ok = hour_index >= 0 && hour_index < 12;
    // Chart assembly always passes valid palace indexes; an invalid one must
    // still never index past a table, so it drops the stars that use it.
    const bool l_ok = ming_index >= 0 && ming_index < 12;
    const bool b_ok = shen_index >= 0 && shen_index < 12;
    const int md = (lunar_month - 1) * 30 + (lunar_day - 1);

    // Key position of each kind for this birth (-1: outside the domain) and
    // the palace an offset counts from (0 for kinds whose value is a branch).
    std::array<int, KIND_COUNT> key{};
    std::array<int, KIND_COUNT> base{};
    key[static_cast<int>(RuleKind::year_gan)] = g_ok ? year_gan : -1;
    key[static_cast<int>(RuleKind::year_zhi)] = y_ok ? year_zhi : -1;
    key[static_cast<int>(RuleKind::lunar_month)] = m_ok ? lunar_month - 1 : -1;
    key[static_cast<int>(RuleKind::hour_index)] = h_ok ? hour_index : -1;
    key[static_cast<int>(RuleKind::ming_branch)] = l_ok ? ming_index : -1;
    key[static_cast<int>(RuleKind::year_zhi_hour)] = y_ok && h_ok ? year_zhi * 12 + hour_index : -1;
    key[static_cast<int>(RuleKind::ming_yz)] = l_ok && y_ok ? ming_index * 12 + year_zhi : -1;
    key[static_cast<int>(RuleKind::shen_yz)] = b_ok && y_ok ? shen_index * 12 + year_zhi : -1;
    key[static_cast<int>(RuleKind::year_gz)] = n_ok ? year_gz : -1;
    key[static_cast<int>(RuleKind::month_day)] = m_ok && d_ok ? md : -1;
    key[static_cast<int>(RuleKind::ming_offset)] = m_ok && d_ok && l_ok ? md : -1;
    key[static_cast<int>(RuleKind::shen_offset)] = m_ok && d_ok && b_ok ? md : -1;
    base[static_cast<int>(RuleKind::ming_offset)] = l_ok ? ming_index : 0;
    base[static_cast<int>(RuleKind::shen_offset)] = b_ok ? shen_index : 0;

    std::array<std::int8_t, MINOR_STAR_COUNT> out;
    for (int i = 0; i < MINOR_STAR_COUNT; ++i) {
        const Rule& rule = RULES[i];
        const int kind = static_cast<int>(rule.kind);
        const int k = key[kind];
        out[i] = k < 0 ? std::int8_t{-1}
                       : static_cast<std::int8_t>((base[kind] + rule.table[k]) % 12);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> minor_star_positions(
    std::string_view year_gan, std::string_view year_zhi, std::string_view year_gz,
    int lunar_month, int lunar_day, int hour_index, int ming_index, int shen_index) {
    const auto branches = minor_star_branches(gan_index(year_gan), zhi_index(year_zhi),
                                              jiazi_index(year_gz), lunar_month, lunar_day,
                                              hour_index, ming_index, shen_index);
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(MINOR_STAR_COUNT);
    for (int i = 0; i < MINOR_STAR_COUNT; ++i) {
        if (branches[i] < 0) continue;
        out.emplace_back(std::string(RULES[i].name), std::string(DI_ZHI[branches[i]]));
    }
    return out;
}

}  // namespace ziwei::core::stars
