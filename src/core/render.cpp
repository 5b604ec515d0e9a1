/*
 * Draws a chart as a box of text, four cells wide and four high, with the middle four cells given
 * over to a centre block. Cell and centre texts are padded by display columns, not bytes, before
 * the frame is put between them, which is what keeps the verticals aligned. The notes on the
 * chosen rules and the solar date follow below the frame.
 */
#include "core/render.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "core/constants.hpp"
#include "core/palaces.hpp"
#include "core/schools.hpp"

namespace ziwei::core {

namespace {

constexpr std::string_view H = "─";
constexpr std::string_view V = "│";

std::string repeat(std::string_view s, int n) {
    std::string out;
    // Clamped because a negative count cast to size_t would ask for an enormous reservation; the
    // loop itself then adds nothing.
    out.reserve(s.size() * static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The cast time: the true solar time, or for a birth known only by its
// double hour (cast uncorrected at the hour's middle) that hour, 子 told
// apart as 早子 or 晚子, in words short enough for the centre block (the
// page's centre has room for the longer "时辰：卯时（未知分钟，…）").
std::string solar_line(const Chart& chart) {
    if (chart.input.true_solar_correction) return "真太阳时 " + format_minutes(chart.solar_time);
    return "时辰 " + shichen_name(chart) + "，不作真太阳时校正";
}

// The centre block's six lines, upper half first.
std::array<std::string, 6> centre_lines(const Chart& chart) {
    std::string lunar = "农历 " + chart.lunar.date_label();
    std::string ming_shen = "命宫" + std::string(DI_ZHI[mod(chart.ming_index, 12)]) + " 身宫" +
                            std::string(DI_ZHI[mod(chart.shen_index, 12)]);
    // The order is the layout: render_text puts the first three lines beside the upper side cells
    // and the last three beside the lower ones.
    return {
        detail::center(chart.input.name.empty() ? "本命盘" : chart.input.name, MID_W),
        detail::center(chart.four_pillars.str(), MID_W),
        detail::center(chart.ju_name(), MID_W),
        detail::center(lunar, MID_W),
        detail::center(solar_line(chart), MID_W),
        detail::center(ming_shen, MID_W),
    };
}

// Rows 2 and 3: a cell on each side of three lines of the centre block.
void side_rows(std::string& out, const CellLines& left, const std::string* centre, const CellLines& right) {
    // centre must point at CELL_LINES consecutive strings, already padded to the block's width.
    for (int i = 0; i < CELL_LINES; ++i) {
        out += V;
        out += left[i];
        out += V;
        out += centre[i];
        out += V;
        out += right[i];
        out += V;
        out += '\n';
    }
}

void row_lines(std::string& out, const CellLines& lines) {
    for (const auto& l : lines) {
        out += l;
        out += '\n';
    }
}

}  // namespace

std::string shichen_name(const Chart& chart) {
    // An empty answer means the time is not in the 子 hour, and the pillar's branch names it, as in
    // "卯时". The 子 hour is asked first because the branch alone cannot tell early from late.
    std::string hour = zi_shi_kind(fractional_hour(chart.solar_time));
    if (hour.empty()) hour = std::string(chart.four_pillars.hour_zhi()) + "时";
    return hour;
}

namespace detail {

// Counts terminal columns: "命宫·命" is 2 + 2 + 1 + 2 = 7. Characters above U+2E80 count as two, so
// the frame's own lines, which lie below it, count as one.
int disp_width(std::string_view text) {
    int width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const base::Utf8Step step = base::decode_utf8(text, i);
        // A byte that is not part of a well-formed character takes one column.
        width += !step.valid ? static_cast<int>(step.length) : step.code_point > 0x2E80 ? 2 : 1;
        i += step.length;
    }
    return width;
}

std::string pad(std::string_view text, int width) {
    std::string out(text);
    const int w = disp_width(text);
    // A text already at or over the width is returned whole, never cut.
    if (w < width) out.append(static_cast<std::size_t>(width - w), ' ');
    return out;
}

std::string center(std::string_view text, int width) {
    const int free = width - disp_width(text);
    // An odd column goes to the right: 7 columns in 10 leave 3, so 1 before and 2 after. For a
    // text that is too wide the negative half is raised to 0.
    const int left = std::max(0, static_cast<int>(floor_div(free, 2)));
    return std::string(static_cast<std::size_t>(left), ' ') + pad(text, width - left);
}

CellLines cell_lines(const Chart& chart, std::string_view branch) {
    const Palace& p = chart.palace_by_branch(branch);
    std::string marks;
    // One branch can hold both palaces, and the title then ends in "·命身".
    if (DI_ZHI[mod(chart.ming_index, 12)] == branch) marks += "命";
    if (DI_ZHI[mod(chart.shen_index, 12)] == branch) marks += "身";
    std::string title(p.name);
    if (!marks.empty()) title += "·" + marks;

    std::string stars;
    for (const auto& s : p.major_stars) {
        if (!stars.empty()) stars += ' ';
        stars += s.name;
        // The mark follows its star without a space, so a space always separates two stars.
        stars += s.sihua;
    }
    return {center(title, COL_W), center(p.ganzhi(), COL_W), center(stars, COL_W)};
}

CellLines row(const std::vector<CellLines>& cells) {
    CellLines out;
    for (int i = 0; i < CELL_LINES; ++i) {
        std::string& line = out[i];
        // Neighbouring cells share one vertical, so four cells make a line of 4 * COL_W + 5
        // columns.
        line += V;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) line += V;
            line += cells[c][i];
        }
        line += V;
    }
    return out;
}

std::vector<std::string> wrap(std::string_view text, int width) {
    constexpr std::string_view BREAK = "；";
    std::vector<std::string> lines;
    std::string line;
    while (!text.empty()) {
        const std::size_t at = text.find(BREAK);
        // The break mark stays with the piece it ends; the last piece may have none and takes the
        // rest.
        const std::size_t end = at == std::string_view::npos ? text.size() : at + BREAK.size();
        const std::string_view piece = text.substr(0, end);
        text.remove_prefix(end);
        // At width 10, pieces of 6, 4 and 4 columns give a line of 10 and one of 4. The test for
        // an empty line keeps a piece that is too wide by itself from leaving a blank line before
        // it.
        if (!line.empty() && disp_width(line) + disp_width(piece) > width) {
            lines.push_back(line);
            line.clear();
        }
        line += piece;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> note_lines(const Chart& chart) {
    std::vector<std::string> lines = wrap(schools_line(chart.input.config), DRAWING_W);
    // Only the line on the schools is wrapped; these are taken over as they come.
    for (std::string& line : solar_date_lines(chart)) lines.push_back(std::move(line));
    return lines;
}

std::string border(std::string_view left, std::string_view mid, std::string_view right, int cols) {
    const std::string run = repeat(H, COL_W);
    std::string out(left);
    for (int c = 0; c < cols; ++c) {
        if (c > 0) out += mid;
        out += run;
    }
    out += right;
    return out;
}

}  // namespace detail

std::string render_text(const Chart& chart) {
    auto cells = [&](std::initializer_list<int> branches) {
        std::vector<CellLines> out;
        out.reserve(branches.size());
        for (int b : branches) out.push_back(detail::cell_lines(chart, DI_ZHI[b]));
        return out;
    };
    const auto centre = centre_lines(chart);
    const std::string inner = detail::border("├", "┼", "┤", 4);

    std::string out;
    // Twelve lines of cells and five borders make 17; the 200 bytes a line are an estimate, and
    // the string grows if they fall short.
    out.reserve(17 * 200);
    out += detail::border("┌", "┬", "┐", 4);
    out += '\n';
    // The branches run clockwise round the frame: 巳 to 申 along the top, 酉 and 戌 down the right, 亥
    // to 寅 leftwards along the bottom, 卯 and 辰 up the left.
    row_lines(out, detail::row(cells({SI, WU, WEI, SHEN})));
    out += inner;
    out += '\n';
    side_rows(out, detail::cell_lines(chart, DI_ZHI[CHEN]), centre.data(), detail::cell_lines(chart, DI_ZHI[YOU]));
    // The centre spans two cells and the vertical between them, so this line matches the other
    // borders only while MID_W equals 2 * COL_W + 1.
    out += "├" + repeat(H, COL_W) + "┼" + repeat(H, MID_W) + "┼" + repeat(H, COL_W) + "┤";
    out += '\n';
    side_rows(out, detail::cell_lines(chart, DI_ZHI[MAO]), centre.data() + 3, detail::cell_lines(chart, DI_ZHI[XU]));
    out += inner;
    out += '\n';
    row_lines(out, detail::row(cells({YIN, CHOU, ZI, HAI})));
    out += detail::border("└", "┴", "┘", 4);
    // The line break goes before each note, so the text ends without one whether or not there are
    // notes.
    for (const std::string& note : detail::note_lines(chart)) {
        out += '\n';
        out += note;
    }
    return out;
}

}  // namespace ziwei::core
