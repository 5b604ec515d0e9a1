// What each star of a chart is: its name, its group, its type label, how it
// is placed and how bright it is in each branch, in one row per star.
//
// This is the only place these facts are written down. The placement
// registry (RULES), the group lists and GROUP_OF and the brightness rows
// are all read from STARS, so a star cannot be entered in one of them and
// forgotten in another. The table is constexpr, so every
// table derived from it is built at compile time as well.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "base/plain_text.hpp"
#include "core/constants.hpp"
#include "core/stars/groups.hpp"
#include "core/stars/major.hpp"
#include "core/stars/minor.hpp"

namespace ziwei::core::stars {

// The three star groups, in the order of their rank inside a palace.
// Their names are GROUP_NAMES (core/stars/groups.hpp), in the same order.
enum class Group : std::uint8_t { major, helper, minor };

// A placement rule: the branch index (an offset for the two offset kinds)
// for one key, before wrapping into 0-11. Its arguments are the key's
// parts: (g), (y), (m), (h), (L) or (n) alone, or the pairs (y, h),
// (L, y), (B, y) and (m, d); the second argument of a one-part key is unused.
// The letters: g year stem, y year branch, n year pillar's cycle position,
// m casting month 1-12, d lunar day 1-30, h hour branch, L life palace,
// B body palace (all indices, branches and stems counted from 0).
using PlacementRule = int (*)(int, int);

// Brightness of a star: `row` is its position in the brightness table
// (brightness_row), `cells` its twelve grades for the branches 子 to 亥, each
// written as one character: the first of its grade ("庙", "旺", "得" for
// 得地, "利" for 利益, "平" for 平和, "闲", "陷"), or "—" where the branch has
// no grade. A star without a row (row -1) has no grade anywhere.
struct Grades {
    int row = -1;
    std::string_view cells;
};

// The star sets (StarRules) a star belongs to: both, or only one of them.
enum class StarSet : std::uint8_t { both, quanshu, zhongzhou };

struct StarFact {
    base::PlainText name;
    Group group;
    // Type label: "soft", "tough", "lucun", "tianma", "flower", "helper" or
    // "adjective"; "" for a major star.
    std::string_view type;
    RuleKind kind;       // which birth facts form the placement key
    PlacementRule rule;  // nullptr for a major star: major.cpp places those
    Grades grades;
    StarSet set = StarSet::both;
};

// Branch index of the i-th character of a run of branch characters. The
// rules below write their literal tables as such runs, one character per
// key; a character that is not a branch is a typo and stops the build,
// since every table derived from the rules is filled at compile time.
constexpr int branch_at(std::string_view run, int i) {
    const std::string_view ch = run.substr(static_cast<std::size_t>(i) * 3, 3);
    for (int z = 0; z < 12; ++z)
        if (DI_ZHI[z] == ch) return z;
    throw std::logic_error("star table: not a branch");
}

// 禄存 by year stem; 擎羊 and 陀罗 stand one branch either side of it.
inline constexpr std::string_view LU_CUN = "寅卯巳午巳午申酉亥子";
// Start branch of 火星 / 铃星 by the year branch's class y mod 4 (子辰申, 丑巳酉, 寅午戌, 卯未亥).
inline constexpr std::string_view HUO_XING_START = "寅卯丑酉";
inline constexpr std::string_view LING_XING_START = "戌戌卯戌";

// 截路 and 空亡 by year stem: the pair of branches before 申酉 for 甲己, and
// two branches back for each stem after; 截路 takes the yang one.
constexpr int jie_lu(int g) { return 8 - 2 * (g % 5); }
constexpr int kong_wang(int g) { return jie_lu(g) + 1; }

// 孤辰 goes by the seasonal trio of the year branch (亥子丑, 寅卯辰, ...).
constexpr int gu_chen(int y) { return 3 * (mod(y + 1, 12) / 3) + 2; }

// Every star: first the fourteen major stars in placement order (the order
// of major.hpp's MAJOR_STARS), then the 56 others in registry order, which
// is the order of every placement result: the first fifty by code point of
// the name, then 恩光 and 天贵, then the four of the 中州 set alone.
inline constexpr std::array<StarFact, 70> STARS = [] {
    using enum Group;
    using enum RuleKind;
    const PlacementRule none = nullptr;
    return std::array<StarFact, 70>{{
        // name   group   type  kind      rule  brightness row and cells 子..亥
        {"紫微", major, "", year_gan, none, {0, "平庙旺旺得旺庙庙旺旺得旺"}},
        {"天机", major, "", year_gan, none, {1, "庙陷平旺庙平庙陷平旺庙平"}},
        {"太阳", major, "", year_gan, none, {2, "陷陷旺庙庙庙庙旺利平陷陷"}},
        {"武曲", major, "", year_gan, none, {3, "旺庙得利庙陷旺庙得利庙陷"}},
        {"天同", major, "", year_gan, none, {4, "庙陷庙平陷庙陷陷庙平陷庙"}},
        {"廉贞", major, "", year_gan, none, {5, "平庙庙陷利陷庙庙庙陷利陷"}},
        {"天府", major, "", year_gan, none, {6, "旺庙庙得庙得庙庙得旺庙得"}},
        {"太阴", major, "", year_gan, none, {7, "庙旺陷陷陷陷陷陷利庙庙庙"}},
        {"贪狼", major, "", year_gan, none, {8, "旺庙平得庙陷旺庙平得庙陷"}},
        {"巨门", major, "", year_gan, none, {9, "旺陷庙庙陷旺旺陷庙庙陷旺"}},
        {"天相", major, "", year_gan, none, {10, "庙旺庙陷平得庙旺庙陷平得"}},
        {"天梁", major, "", year_gan, none, {11, "庙旺庙庙庙陷庙旺庙得庙陷"}},
        {"七杀", major, "", year_gan, none, {12, "庙旺庙旺庙旺庙旺庙旺庙旺"}},
        {"破军", major, "", year_gan, none, {13, "庙利旺陷陷陷庙利旺陷陷陷"}},

        {"三台", minor, "adjective", month_day, [](int m, int d) { return m + d + 2; }, {}},
        {"八座", minor, "adjective", month_day, [](int m, int d) { return 24 - m - d; }, {}},
        {"凤阁", minor, "adjective", year_zhi, [](int y, int) { return 10 - y; }, {}},
        {"华盖", minor, "adjective", year_zhi, [](int y, int) { return 4 - 3 * y; }, {}},
        {"台辅", minor, "adjective", hour_index, [](int h, int) { return h + 6; }, {}},
        {"右弼", helper, "soft", lunar_month, [](int m, int) { return 11 - m; }, {}},
        {"咸池", minor, "flower", year_zhi, [](int y, int) { return 9 - 3 * y; }, {}},
        {"地劫", helper, "tough", hour_index, [](int h, int) { return h + 11; }, {21, "陷陷平平陷庙庙平庙平平旺"}},
        {"地空", helper, "tough", hour_index, [](int h, int) { return 11 - h; }, {20, "平陷陷平陷得庙平庙庙陷陷"}},
        {"天伤", minor, "adjective", ming_branch, [](int L, int) { return L + 5; }, {}},
        {"天使", minor, "adjective", ming_branch, [](int L, int) { return L + 7; }, {}},
        {"天刑", minor, "adjective", lunar_month, [](int m, int) { return m + 8; }, {}},
        {"天厨", minor, "adjective", year_gan, [](int g, int) { return branch_at("巳午子巳午申寅午酉亥", g); }, {}},
        {"天哭", minor, "adjective", year_zhi, [](int y, int) { return 6 - y; }, {}},
        {"天喜", minor, "flower", year_zhi, [](int y, int) { return 9 - y; }, {}},
        {"天姚", minor, "flower", lunar_month, [](int m, int) { return m; }, {}},
        {"天官", minor, "adjective", year_gan, [](int g, int) { return branch_at("未辰巳寅卯酉亥酉戌午", g); }, {}},
        {"天寿", minor, "adjective", shen_yz, [](int B, int y) { return B + y; }, {}},
        {"天巫", minor, "adjective", lunar_month, [](int m, int) { return branch_at("巳申寅亥", (m - 1) % 4); }, {}},
        {"天德", minor, "adjective", year_zhi, [](int y, int) { return 9 + y; }, {}},
        {"天才", minor, "adjective", ming_yz, [](int L, int y) { return L + y; }, {}},
        {"天月",
         minor,
         "adjective",
         lunar_month,
         [](int m, int) { return branch_at("戌巳辰寅未卯亥未寅午戌寅", m - 1); },
         {}},
        {"天福", minor, "adjective", year_gan, [](int g, int) { return branch_at("酉申子亥卯寅午巳午巳", g); }, {}},
        {"天空", minor, "adjective", year_zhi, [](int y, int) { return 1 + y; }, {}},
        {"天虚", minor, "adjective", year_zhi, [](int y, int) { return 6 + y; }, {}},
        {"天钺", helper, "soft", year_gan, [](int g, int) { return branch_at("未申酉酉未申未寅巳巳", g); }, {}},
        {"天马", helper, "tianma", year_zhi, [](int y, int) { return 2 - 3 * y; }, {}},
        {"天魁", helper, "soft", year_gan, [](int g, int) { return branch_at("丑子亥亥丑子丑午卯卯", g); }, {}},
        {"孤辰", minor, "adjective", year_zhi, [](int y, int) { return gu_chen(y); }, {}},
        {"寡宿", minor, "adjective", year_zhi, [](int y, int) { return gu_chen(y) - 4; }, {}},
        {"封诰", minor, "adjective", hour_index, [](int h, int) { return h + 2; }, {}},
        {"左辅", helper, "soft", lunar_month, [](int m, int) { return m + 3; }, {}},
        {"年解", minor, "helper", year_zhi, [](int y, int) { return 10 - y; }, {}},
        {"截路", minor, "adjective", year_gan, [](int g, int) { return jie_lu(g); }, {}, StarSet::quanshu},
        {"擎羊",
         helper,
         "tough",
         year_gan,
         [](int g, int) { return branch_at(LU_CUN, g) + 1; },
         {18, "陷庙—陷庙—陷庙—陷庙—"}},
        {"文昌", helper, "soft", hour_index, [](int h, int) { return 10 - h; }, {14, "得庙陷利得庙陷利得庙陷利"}},
        {"文曲", helper, "soft", hour_index, [](int h, int) { return h + 4; }, {15, "得庙平旺得庙陷旺得庙陷旺"}},
        // The void branch of the year pillar's decade that shares the year branch's parity.
        {"旬空", minor, "adjective", year_gz, [](int n, int) { return n - n % 10 + 10 + (n % 12) % 2; }, {}},
        {"月德", minor, "adjective", year_zhi, [](int y, int) { return 5 + y; }, {}},
        {"火星",
         helper,
         "tough",
         year_zhi_hour,
         [](int y, int h) { return branch_at(HUO_XING_START, y % 4) + h; },
         {16, "陷得庙利陷得庙利陷得庙利"}},
        {"破碎", minor, "adjective", year_zhi, [](int y, int) { return 5 - 4 * (y % 3); }, {}},
        {"禄存", helper, "lucun", year_gan, [](int g, int) { return branch_at(LU_CUN, g); }, {}},
        {"空亡", minor, "adjective", year_gan, [](int g, int) { return kong_wang(g); }, {}, StarSet::quanshu},
        {"红鸾", minor, "flower", year_zhi, [](int y, int) { return 3 - y; }, {}},
        {"蜚廉", minor, "adjective", year_zhi, [](int y, int) { return 8 - 3 * (y / 3) + y % 3; }, {}},
        {"解神", minor, "helper", lunar_month, [](int m, int) { return 8 + 2 * ((m - 1) / 2); }, {}},
        {"铃星",
         helper,
         "tough",
         year_zhi_hour,
         [](int y, int h) { return branch_at(LING_XING_START, y % 4) + h; },
         {17, "陷得庙利陷得庙利陷得庙利"}},
        {"阴煞", minor, "adjective", lunar_month, [](int m, int) { return 4 - 2 * m; }, {}},
        {"陀罗",
         helper,
         "tough",
         year_gan,
         [](int g, int) { return branch_at(LU_CUN, g) + 11; },
         {19, "—庙陷—庙陷—庙陷—庙陷"}},
        {"龙池", minor, "adjective", year_zhi, [](int y, int) { return 4 + y; }, {}},
        {"恩光", minor, "adjective", ming_offset, [](int m, int d) { return d - m + 7; }, {}},
        {"天贵", minor, "adjective", shen_offset, [](int m, int d) { return d - m + 1; }, {}},
        // The 中州 set's own four. 截空 stands for 截路 and 空亡 on the one of
        // their pair that shares the year stem's polarity.
        {"截空",
         minor,
         "adjective",
         year_gan,
         [](int g, int) { return g % 2 == 0 ? jie_lu(g) : kong_wang(g); },
         {},
         StarSet::zhongzhou},
        // Where the 岁前 ring, laid forward from the year branch, has 龙德 (its eighth god).
        {"龙德", minor, "adjective", year_zhi, [](int y, int) { return y + 7; }, {}, StarSet::zhongzhou},
        // By the year branch's triad (申子辰, 巳酉丑, 寅午戌, 亥卯未, as y mod 4).
        {"劫杀",
         minor,
         "adjective",
         year_zhi,
         [](int y, int) { return branch_at("巳寅亥申", y % 4); },
         {},
         StarSet::zhongzhou},
        // Opposite the year branch, one step on for a yang branch and one back for a yin one.
        {"大耗",
         minor,
         "adjective",
         year_zhi,
         [](int y, int) { return y + 6 + (y % 2 == 0 ? 1 : -1); },
         {},
         StarSet::zhongzhou},
    }};
}();

// Number of stars of a group in STARS.
constexpr int count_of(Group group) {
    int n = 0;
    for (const auto& s : STARS) n += s.group == group ? 1 : 0;
    return n;
}

// The table's own consistency, checked when it is compiled.
static_assert(count_of(Group::major) == static_cast<int>(MAJOR_STARS.size()));
static_assert(count_of(Group::helper) + count_of(Group::minor) == MINOR_STAR_COUNT);
static_assert([] {
    // The major stars lead, in the placement order of major.hpp.
    for (std::size_t i = 0; i < MAJOR_STARS.size(); ++i)
        if (STARS[i].name != MAJOR_STARS[i] || STARS[i].group != Group::major) return false;
    // Every other star has a rule and a type label; a major star has neither.
    for (const auto& s : STARS)
        if ((s.group == Group::major) != (s.rule == nullptr) || (s.group == Group::major) != s.type.empty())
            return false;
    return true;
}());

// group_of and brightness_row take a star's name, so names are found through
// a small open-addressing table of name hashes (FNV-1a), built at compile
// time, rather than by a scan of the 70 names.
inline constexpr std::size_t STAR_SLOTS = 256;  // power of two, about a quarter full

constexpr std::uint32_t star_name_hash(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// A slot holds the name beside its index, so a probe compares names without
// reaching into the wide rows of STARS.
struct StarSlot {
    std::string_view name;
    int index = -1;  // -1: free slot
};

inline constexpr std::array<StarSlot, STAR_SLOTS> STAR_INDEX_SLOTS = [] {
    std::array<StarSlot, STAR_SLOTS> slots{};
    // Set every slot free explicitly: g++ 12 folds reads of a value-initialised
    // constexpr array as zero, ignoring a default member initialiser.
    for (auto& s : slots) s = StarSlot{{}, -1};
    for (std::size_t k = 0; k < STARS.size(); ++k) {
        std::size_t i = star_name_hash(STARS[k].name) & (STAR_SLOTS - 1);
        while (slots[i].index >= 0) {
            // A name entered twice would shadow one of its rows: stop the build.
            if (slots[i].name == STARS[k].name) throw std::logic_error("star table: name twice");
            i = (i + 1) & (STAR_SLOTS - 1);
        }
        slots[i] = StarSlot{STARS[k].name, static_cast<int>(k)};
    }
    return slots;
}();

// Position of the star named `name` in STARS (exact match), or -1.
constexpr int star_index(std::string_view name) {
    for (std::size_t i = star_name_hash(name) & (STAR_SLOTS - 1);; i = (i + 1) & (STAR_SLOTS - 1)) {
        const StarSlot& s = STAR_INDEX_SLOTS[i];
        if (s.index < 0 || s.name == name) return s.index;
    }
}

}  // namespace ziwei::core::stars
