#include "core/stars/brightness.hpp"

#include <array>
#include <cstdint>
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

// A text of at most seven bytes as one number: its length, then its bytes
// from the second lowest byte up; the same at compile time and at run time.
constexpr std::uint64_t grade_key(std::string_view text) {
    std::uint64_t k = text.size();
    for (std::size_t i = 0; i < text.size(); ++i)
        k |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * (i + 1));
    return k;
}

constexpr std::array<std::uint64_t, GRADES.size()> GRADE_KEYS = [] {
    std::array<std::uint64_t, GRADES.size()> keys{};
    for (std::size_t g = 0; g < GRADES.size(); ++g) keys[g] = grade_key(GRADES[g]);
    return keys;
}();

constexpr bool grades_of_one_or_two_characters() {
    for (std::string_view g : GRADES)
        if (g.size() != 3 && g.size() != 6) return false;
    return true;
}
static_assert(grades_of_one_or_two_characters(), "display_of looks grades up by these two lengths alone");

// The position of a grade of `L` bytes in GRADES, or -1: a comparison of
// numbers for each grade instead of a call.
template <std::size_t L>
int grade_of_length(const char* text) {
    const std::uint64_t k = grade_key(std::string_view(text, L));
    for (std::size_t g = 0; g < GRADES.size(); ++g)
        if (GRADE_KEYS[g] == k) return static_cast<int>(g);
    return -1;
}

// The position of the shown form of `level` in SHOWN, or -1 for a text
// shown as it is.
int shown_position(std::string_view level, BrightnessDisplay display) {
    const int g = level.size() == 3   ? grade_of_length<3>(level.data())
                  : level.size() == 6 ? grade_of_length<6>(level.data())
                                      : -1;
    return g < 0 || static_cast<std::size_t>(display) >= SHOWN.size() ? -1 : g;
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
