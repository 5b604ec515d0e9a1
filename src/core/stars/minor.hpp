// Placement of the 56 non-major stars (14 "helper", 42 "minor"; four of
// the minor ones belong to the 中州 star set only, two to 全书's only).
//
// Table driven: every star has one rule kind, which says from which birth
// facts its key is formed, and one lookup table from key to branch (or to
// an offset from the life / body palace). One generic pass walks the
// ordered registry RULES; no star has code of its own. A key outside a
// table's domain leaves out only the stars that depend on it. The rules
// themselves, and every other fact about a star, are written in the star
// table (catalog.hpp); RULES is read from it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/plain_text.hpp"
#include "core/rules.hpp"

namespace ziwei::core::stars {

enum class RuleKind : std::uint8_t {
    year_gan,       // year stem            -> branch  (10 keys)
    year_zhi,       // year branch          -> branch  (12 keys)
    lunar_month,    // casting month 1-12   -> branch  (12 keys)
    hour_index,     // hour branch index    -> branch  (12 keys)
    ming_branch,    // life-palace branch   -> branch  (12 keys)
    year_zhi_hour,  // (year branch, hour)  -> branch  (144 keys)
    ming_yz,        // (life branch, year branch) -> branch (144 keys)
    shen_yz,        // (body branch, year branch) -> branch (144 keys)
    year_gz,        // year pillar          -> branch  (60 keys)
    month_day,      // (month, day)         -> branch  (360 keys)
    ming_offset,    // (month, day)         -> offset from the life palace (360 keys)
    shen_offset,    // (month, day)         -> offset from the body palace (360 keys)
};

// One registry entry: the star, its rule kind and its lookup table. The
// table is flat, indexed by the key's position in its domain (10, 12, 144,
// 60 or 360 keys, as listed with RuleKind); each value is a branch index 0-11 (an offset for the
// two offset kinds). Key positions: stem g -> g; branch -> its index;
// month m -> m - 1; hour h -> h; year_zhi_hour -> y * 12 + h;
// ming_yz -> L * 12 + y; shen_yz -> B * 12 + y; year_gz -> cycle position
// 0-59; month_day and both offset kinds -> (m - 1) * 30 + (d - 1).
// The tables are filled at compile time, so RULES can be read from any
// static initialiser.
struct Rule {
    base::PlainText name;
    RuleKind kind;
    std::span<const std::int8_t> table;
};

inline constexpr int MINOR_STAR_COUNT = 56;

// The registry in its fixed order (the order of every placement result).
extern const std::array<Rule, MINOR_STAR_COUNT> RULES;

// Fast path for chart assembly: the branch index of every registry entry,
// in registry order, or -1 when its key lies outside its table. Stems and
// branches are given as indices (-1 for "not a stem / branch"); year_gz is
// the cycle position 0-59 (-1 for a text outside the cycle).
std::array<std::int8_t, MINOR_STAR_COUNT> minor_star_branches(int year_gan, int year_zhi, int year_gz, int lunar_month,
                                                              int lunar_day, int hour_index, int ming_index,
                                                              int shen_index);

// Ordered star name -> branch character, in registry order, of the stars of
// the star set `set` (minor_star_branches gives both sets'); stars whose key
// is outside their table are absent. ming_index / shen_index should be 0-11;
// one outside that range leaves out the stars counted from that palace.
std::vector<std::pair<std::string, std::string>> minor_star_positions(
    std::string_view year_gan, std::string_view year_zhi, std::string_view year_gz, int lunar_month, int lunar_day,
    int hour_index, int ming_index, int shen_index, StarRules set = StarRules::quanshu);

}  // namespace ziwei::core::stars
