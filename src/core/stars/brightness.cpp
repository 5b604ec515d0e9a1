#include "core/stars/brightness.hpp"

#include <array>
#include <span>
#include <stdexcept>
#include <utility>

#include "core/stars/catalog.hpp"

namespace ziwei::core::stars {

namespace {

// The grade a one-character cell of the star table stands for: the grade
// that begins with that character, or "" for "—" (no grade there).
constexpr std::string_view grade_of_cell(std::string_view ch) {
    if (ch == "—") return {};
    for (auto grade : GRADES)
        if (grade.substr(0, ch.size()) == ch) return grade;
    throw std::logic_error("star table: not a grade");
}

// A star name and its twelve cells by branch index ("" where the branch has no cell).
struct BrightnessRow {
    std::string_view name;
    std::array<std::string_view, 12> cells;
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

// The grade folds of the displays, by BrightnessDisplay, kept constexpr so
// that display_of works from any static initialiser as well. full folds
// nothing.
using GradePair = std::pair<std::string_view, std::string_view>;
constexpr std::array<GradePair, 7> HENGYAO = {{
    {"庙", "庙"}, {"旺", "旺"}, {"得地", "得"}, {"利益", "利"}, {"平和", "利"}, {"闲", "利"}, {"陷", "陷"}}};
constexpr std::array<GradePair, 7> FIVE = {{
    {"庙", "庙"}, {"旺", "旺"}, {"得地", "利"}, {"利益", "利"}, {"平和", "利"}, {"闲", "利"}, {"陷", "陷"}}};
constexpr std::array<std::span<const GradePair>, 3> FOLDS = {HENGYAO, {}, FIVE};
static_assert(FOLDS.size() == RuleTable<BrightnessDisplay>::choices.size(), "a fold for every display");

}  // namespace

int brightness_row(std::string_view name) {
    const int k = star_index(name);
    return k < 0 ? -1 : STARS[k].grades.row;
}

std::string_view brightness_cell(int row, int branch_index) {
    if (row < 0 || row >= static_cast<int>(ROWS.size()) || branch_index < 0 || branch_index >= 12)
        return {};
    return ROWS[row].cells[branch_index];
}

std::string display_of(std::string_view level, BrightnessDisplay display) {
    const auto i = static_cast<std::size_t>(display);
    if (level.empty() || i >= FOLDS.size()) return std::string(level);
    for (const auto& [raw, shown] : FOLDS[i])
        if (raw == level) return std::string(shown);
    return std::string(level);
}

}  // namespace ziwei::core::stars
