// Star brightness (庙旺) by star and branch, and the display schools that
// fold the seven grades into the steps a school shows.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ziwei::core::stars {

// The seven grades, strongest first.
extern const std::array<std::string_view, 7> LEVELS;

// 22 rows in table order: star name and its twelve cells by branch index
// ("" where the branch has no cell).
struct BrightnessRow {
    std::string_view name;
    std::array<std::string_view, 12> cells;
};
extern const std::array<BrightnessRow, 22> BRIGHTNESS;

// School key -> (raw grade -> shown grade), in the order "full", "hengyao", "five".
extern const std::vector<std::pair<std::string_view, std::vector<std::pair<std::string_view, std::string_view>>>> SCHOOLS;
// School key -> label, in the order "hengyao", "full", "five".
extern const std::vector<std::pair<std::string_view, std::string_view>> SCHOOL_LABELS;
inline constexpr std::string_view DEFAULT_SCHOOL = "hengyao";

// Raw grade of a star in a palace of the given branch character, or "".
std::string brightness_of(std::string_view name, std::string_view branch);
// Fast path: row index of a star in BRIGHTNESS (-1 when it has no row),
// and the cell of a row at a branch index.
int brightness_row(std::string_view name);
std::string_view brightness_cell(int row, int branch_index);

// Shown form of a raw grade; "" stays "", unknown school or unmapped grade unchanged.
std::string display_of(std::string_view level, std::string_view school = DEFAULT_SCHOOL);
std::string brightness_in_school(std::string_view name, std::string_view branch,
                                 std::string_view school = DEFAULT_SCHOOL);
// Label of a school key, or the key itself when it has none.
std::string school_label(std::string_view school);
bool is_known_school(std::string_view school);

// The whole table as Markdown, lines joined by "\n", none after the last.
std::string dump_table();

}  // namespace ziwei::core::stars
