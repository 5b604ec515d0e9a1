#include "core/stars/brightness.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "core/stars/catalog.hpp"

namespace ziwei::core::stars {

using base::PlainText;

namespace {

// The grade a one-character cell of the star table stands for: the grade
// that begins with that character, or "" for "—" (no grade there).
constexpr PlainText grade_of_cell(std::string_view ch) {
    if (ch == "—") return {};
    for (PlainText grade : GRADES)
        if (grade.view().substr(0, ch.size()) == ch) return grade;
    throw std::logic_error("star table: not a grade");
}

// A star name and its twelve cells by branch index ("" where the branch has no cell).
struct BrightnessRow {
    std::string_view name;
    std::array<PlainText, 12> cells;
};

// The brightness rows of the star table, each at its row position.
constexpr std::array<BrightnessRow, 22> ROWS = [] {
    std::array<BrightnessRow, 22> out{};
    int filled = 0;
    for (const auto& star : STARS) {
        if (star.grades.row < 0) continue;
        BrightnessRow& row = out.at(static_cast<std::size_t>(star.grades.row));
        if (!row.name.empty()) throw std::logic_error("star table: brightness row twice");
        if (star.grades.cells.size() != 12 * 3) throw std::logic_error("star table: not twelve grades");
        row.name = star.name;
        for (std::size_t b = 0; b < 12; ++b) row.cells[b] = grade_of_cell(star.grades.cells.substr(b * 3, 3));
        ++filled;
    }
    if (filled != static_cast<int>(out.size())) throw std::logic_error("star table: brightness row missing");
    return out;
}();

// How each display shows the grades, in the order of GRADES, by
// BrightnessDisplay; kept constexpr so that display_of works from any static
// initialiser as well. full shows them as they are.
using Shown = std::array<PlainText, GRADES.size()>;
constexpr std::array<Shown, 3> SHOWN = {{
    {"庙", "旺", "得", "利", "利", "利", "陷"},  // hengyao
    GRADES,                                      // full
    {"庙", "旺", "利", "利", "利", "利", "陷"},  // five
}};
static_assert(SHOWN.size() == RuleTable<BrightnessDisplay>::choices.size(), "a row for every display");

}  // namespace

int brightness_row(std::string_view name) {
    const int k = star_index(name);
    return k < 0 ? -1 : STARS[k].grades.row;
}

PlainText brightness_cell(int row, int branch_index) {
    if (row < 0 || row >= static_cast<int>(ROWS.size()) || branch_index < 0 || branch_index >= 12) return {};
    return ROWS[row].cells[branch_index];
}

namespace {

// A text's length and its first three bytes as one number.
constexpr std::uint64_t first_character_key(std::size_t size, const char* text) {
    return std::uint64_t{size} << 24 | std::uint64_t{static_cast<unsigned char>(text[0])} << 16 |
           std::uint64_t{static_cast<unsigned char>(text[1])} << 8 | static_cast<unsigned char>(text[2]);
}

constexpr std::array<std::uint64_t, GRADES.size()> GRADE_KEYS = [] {
    std::array<std::uint64_t, GRADES.size()> keys{};
    for (std::size_t g = 0; g < GRADES.size(); ++g) keys[g] = first_character_key(GRADES[g].size(), GRADES[g].data());
    return keys;
}();

constexpr bool grades_apart() {
    for (std::size_t a = 0; a < GRADES.size(); ++a) {
        if (GRADES[a].size() != 3 && GRADES[a].size() != 6) return false;
        for (std::size_t b = 0; b < a; ++b)
            if (GRADE_KEYS[a] == GRADE_KEYS[b]) return false;
    }
    return true;
}
static_assert(grades_apart(),
              "display_of knows a grade by its length and first character, and checks the last character alone");

// The grade whose length and first character `text` (of `size` >= 3 bytes)
// has, or -1: a selection for each grade, not a branch.
[[gnu::always_inline]] inline int first_character_match(std::size_t size, const char* text) {
    const std::uint64_t k = first_character_key(size, text);
    int g = -1;
#pragma GCC unroll 8
    for (std::size_t i = 0; i < GRADES.size(); ++i) g = GRADE_KEYS[i] == k ? static_cast<int>(i) : g;
    return g;
}

// The position of the shown form of `level` in SHOWN, or -1 for a text
// shown as it is; in line in both forms of display_of, which run for every
// star of a document. Without a branch on which grade it is: a grade is
// known by its length and its first character (no two grades share both)
// and then checked by its last, a comparison of numbers for each grade.
[[gnu::always_inline]] inline int shown_position(std::string_view level, BrightnessDisplay display) {
    const std::size_t n = level.size();
    if (n < 3 || static_cast<std::size_t>(display) >= SHOWN.size()) return -1;
    const int g = first_character_match(n, level.data());
    if (g < 0) return -1;
    const std::string_view grade = GRADES[static_cast<std::size_t>(g)];
    return std::memcmp(level.data() + n - 3, grade.data() + n - 3, 3) == 0 ? g : -1;
}

}  // namespace

std::string_view display_of(std::string_view level, BrightnessDisplay display) {
    const int g = shown_position(level, display);
    return g < 0 ? level : SHOWN[static_cast<std::size_t>(display)][static_cast<std::size_t>(g)].view();
}

template <std::same_as<PlainText> Text>
Text display_of(Text level, BrightnessDisplay display) {
    const int g = shown_position(level, display);
    return g < 0 ? level : SHOWN[static_cast<std::size_t>(display)][static_cast<std::size_t>(g)];
}
template PlainText display_of<PlainText>(PlainText, BrightnessDisplay);

}  // namespace ziwei::core::stars
