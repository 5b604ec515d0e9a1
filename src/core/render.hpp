// Fixed-width text drawing of a chart: the twelve palaces in the square ring
// (each branch always in the same cell), a centre block with the person,
// pillars, bureau, lunar date, true solar time (for a birth known only by
// its double hour, "时辰 卯时，不作真太阳时校正") and the life / body palace
// branches. Only major stars are drawn, each followed by its transformation
// mark. Widths are display columns: a character above U+2E80 counts two.
//
// Under the drawing, lines of notes when there is something the drawing
// cannot say: the rules the chart was cast with when they are not all the
// defaults ("流派：年界 立春；四化 中州", see core/schools), and, when the true
// solar correction crossed midnight but the chart keeps the clock's date,
// that sentence and the setting that changes it. No note is wider than the
// drawing: a longer one is broken after a "；".
//
// The renderer expects a complete chart (all twelve branches, bureau 2-6);
// text wider than its cell is never cut and pushes the line to the right.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/models.hpp"

namespace ziwei::core {

inline constexpr int COL_W = 14;                 // columns of one palace cell
inline constexpr int CELL_LINES = 3;             // text lines of one cell
inline constexpr int MID_W = 2 * COL_W + 1;      // the centre block: two cells and a divider
inline constexpr int DRAWING_W = 4 * COL_W + 5;  // the whole drawing: four cells and five bars

using CellLines = std::array<std::string, CELL_LINES>;

// The double hour the chart was cast in, 子 told apart as 早子 or 晚子:
// "卯时", "早子时", "晚子时" (the centre's words for it, here and on the page).
std::string shichen_name(const Chart& chart);

// The whole drawing: 17 lines joined by "\n", then its notes, no line feed
// after the last.
std::string render_text(const Chart& chart);

// The pieces render_text is drawn from, reached from the tests.
namespace detail {

// Display width: two columns for a code point above U+2E80, one otherwise.
int disp_width(std::string_view text);
// The text followed by blanks up to `width` columns; never cut.
std::string pad(std::string_view text, int width);
// Centred in `width` columns, an odd blank going to the right; never cut.
std::string center(std::string_view text, int width);
// Title, stem-branch and major stars of the palace on `branch`, each centred in COL_W.
CellLines cell_lines(const Chart& chart, std::string_view branch);
// Cells side by side between vertical bars, one text per cell line.
CellLines row(const std::vector<CellLines>& cells);
// The text in lines of at most `width` columns, broken only after a "；"
// (a piece wider than that keeps its own line).
std::vector<std::string> wrap(std::string_view text, int width);
// The notes under the drawing (see above), one text per line.
std::vector<std::string> note_lines(const Chart& chart);
// `left`, `cols` runs of COL_W "─" joined by `mid`, then `right`.
std::string border(std::string_view left, std::string_view mid, std::string_view right, int cols);

}  // namespace detail

}  // namespace ziwei::core
