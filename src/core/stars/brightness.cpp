#include "core/stars/brightness.hpp"

#include <array>
#include <span>
#include <stdexcept>
#include <utility>

#include "core/stars/catalog.hpp"

namespace ziwei::core::stars {

namespace {

constexpr std::array<std::string_view, 7> GRADES = {"庙", "旺", "得地", "利益", "平和", "闲", "陷"};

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

// The display schools and their labels, kept constexpr so that display_of
// and school_label work from any static initialiser as well. "full" maps
// nothing; a grade a school does not map is shown as stored.
using GradePair = std::pair<std::string_view, std::string_view>;
constexpr std::array<GradePair, 7> HENGYAO = {{
    {"庙", "庙"}, {"旺", "旺"}, {"得地", "得"}, {"利益", "利"}, {"平和", "利"}, {"闲", "利"}, {"陷", "陷"}}};
constexpr std::array<GradePair, 7> FIVE = {{
    {"庙", "庙"}, {"旺", "旺"}, {"得地", "利"}, {"利益", "利"}, {"平和", "利"}, {"闲", "利"}, {"陷", "陷"}}};

struct School {
    std::string_view key;
    std::span<const GradePair> grades;
};
constexpr std::array<School, 3> SCHOOL_MAPS = {{{"full", {}}, {"hengyao", HENGYAO}, {"five", FIVE}}};

constexpr std::array<GradePair, 3> LABELS = {{
    {"hengyao", "玄钧《衡曜》·庙旺得利陷"},
    {"full", "七档原档（庙旺得地利益平和闲陷）"},
    {"five", "五档通行（庙旺利陷）"},
}};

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

std::string display_of(std::string_view level, std::string_view school) {
    if (level.empty()) return {};
    for (const auto& s : SCHOOL_MAPS) {
        if (s.key != school) continue;
        for (const auto& [raw, shown] : s.grades)
            if (raw == level) return std::string(shown);
        break;
    }
    return std::string(level);
}

std::string school_label(std::string_view school) {
    for (const auto& [key, label] : LABELS)
        if (key == school) return std::string(label);
    return std::string(school);
}

bool is_known_school(std::string_view school) {
    for (const auto& [key, label] : LABELS)
        if (key == school) return true;
    return false;
}

}  // namespace ziwei::core::stars
