#include "core/stars/minor.hpp"

#include "core/constants.hpp"
#include "core/stars/catalog.hpp"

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

// The registry: every star of STARS that is not a major star, in table
// order, which is the order of every placement result.
constexpr std::array<const StarFact*, MINOR_STAR_COUNT> DEFS = [] {
    std::array<const StarFact*, MINOR_STAR_COUNT> out{};
    std::size_t at = 0;
    for (const auto& star : STARS)
        if (star.group != Group::major) out[at++] = &star;
    return out;
}();

// The rule's value for the key at flat position k. Key positions:
//   stem g -> g;  branch -> its index;  month m -> m - 1;  hour h -> h;
//   branch pair (a, b) -> a * 12 + b;  cycle pair n -> n;  (m, d) -> (m - 1) * 30 + (d - 1).
constexpr int rule_value(const StarFact& def, int k) {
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
    for (const auto* def : DEFS) n += static_cast<std::size_t>(key_count(def->kind));
    return n;
}();

// Every table, filled from its rule over the whole key domain and laid end
// to end in registry order, so one placement pass reads one small block.
constexpr std::array<std::int8_t, TABLE_SIZE> TABLES = [] {
    std::array<std::int8_t, TABLE_SIZE> out{};
    std::size_t at = 0;
    for (const auto* def : DEFS)
        for (int k = 0; k < key_count(def->kind); ++k)
            out[at++] = static_cast<std::int8_t>(mod(rule_value(*def, k), 12));
    return out;
}();

}  // namespace

// Built at compile time, so the registry is usable from any static
// initialiser of another file.
constinit const std::array<Rule, MINOR_STAR_COUNT> RULES = [] {
    std::array<Rule, MINOR_STAR_COUNT> out{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < DEFS.size(); ++i) {
        const auto n = static_cast<std::size_t>(key_count(DEFS[i]->kind));
        out[i] = Rule{DEFS[i]->name, DEFS[i]->kind, std::span<const std::int8_t>(TABLES).subspan(at, n)};
        at += n;
    }
    return out;
}();

std::array<std::int8_t, MINOR_STAR_COUNT> minor_star_branches(int year_gan, int year_zhi, int year_gz, int lunar_month,
                                                              int lunar_day, int hour_index, int ming_index,
                                                              int shen_index) {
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
        out[i] = k < 0 ? std::int8_t{-1} : static_cast<std::int8_t>((base[kind] + rule.table[k]) % 12);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> minor_star_positions(std::string_view year_gan,
                                                                      std::string_view year_zhi,
                                                                      std::string_view year_gz, int lunar_month,
                                                                      int lunar_day, int hour_index, int ming_index,
                                                                      int shen_index, StarRules set) {
    const auto branches = minor_star_branches(gan_index(year_gan), zhi_index(year_zhi), jiazi_index(year_gz),
                                              lunar_month, lunar_day, hour_index, ming_index, shen_index);
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(MINOR_STAR_COUNT);
    const StarSet other = set == StarRules::quanshu ? StarSet::zhongzhou : StarSet::quanshu;
    for (int i = 0; i < MINOR_STAR_COUNT; ++i) {
        if (branches[i] < 0 || DEFS[i]->set == other) continue;
        out.emplace_back(std::string(RULES[i].name), std::string(DI_ZHI[branches[i]]));
    }
    return out;
}

}  // namespace ziwei::core::stars
