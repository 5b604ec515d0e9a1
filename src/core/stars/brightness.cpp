#include "core/stars/brightness.hpp"

#include <cstdint>
#include <span>

#include "core/constants.hpp"

namespace ziwei::core::stars {

namespace {

// Kept constexpr so the name index below is built at compile time.
constexpr std::array<BrightnessRow, 22> ROWS = {{
    {"紫微", {"平和", "庙", "旺", "旺", "得地", "旺", "庙", "庙", "旺", "旺", "得地", "旺"}},
    {"天机", {"庙", "陷", "平和", "旺", "庙", "平和", "庙", "陷", "平和", "旺", "庙", "平和"}},
    {"太阳", {"陷", "陷", "旺", "庙", "庙", "庙", "庙", "旺", "利益", "平和", "陷", "陷"}},
    {"武曲", {"旺", "庙", "得地", "利益", "庙", "陷", "旺", "庙", "得地", "利益", "庙", "陷"}},
    {"天同", {"庙", "陷", "庙", "平和", "陷", "庙", "陷", "陷", "庙", "平和", "陷", "庙"}},
    {"廉贞", {"平和", "庙", "庙", "陷", "利益", "陷", "庙", "庙", "庙", "陷", "利益", "陷"}},
    {"天府", {"旺", "庙", "庙", "得地", "庙", "得地", "庙", "庙", "得地", "旺", "庙", "得地"}},
    {"太阴", {"庙", "旺", "陷", "陷", "陷", "陷", "陷", "陷", "利益", "庙", "庙", "庙"}},
    {"贪狼", {"旺", "庙", "平和", "得地", "庙", "陷", "旺", "庙", "平和", "得地", "庙", "陷"}},
    {"巨门", {"旺", "陷", "庙", "庙", "陷", "旺", "旺", "陷", "庙", "庙", "陷", "旺"}},
    {"天相", {"庙", "旺", "庙", "陷", "平和", "得地", "庙", "旺", "庙", "陷", "平和", "得地"}},
    {"天梁", {"庙", "旺", "庙", "庙", "庙", "陷", "庙", "旺", "庙", "得地", "庙", "陷"}},
    {"七杀", {"庙", "旺", "庙", "旺", "庙", "旺", "庙", "旺", "庙", "旺", "庙", "旺"}},
    {"破军", {"庙", "利益", "旺", "陷", "陷", "陷", "庙", "利益", "旺", "陷", "陷", "陷"}},
    {"文昌", {"得地", "庙", "陷", "利益", "得地", "庙", "陷", "利益", "得地", "庙", "陷", "利益"}},
    {"文曲", {"得地", "庙", "平和", "旺", "得地", "庙", "陷", "旺", "得地", "庙", "陷", "旺"}},
    {"火星", {"陷", "得地", "庙", "利益", "陷", "得地", "庙", "利益", "陷", "得地", "庙", "利益"}},
    {"铃星", {"陷", "得地", "庙", "利益", "陷", "得地", "庙", "利益", "陷", "得地", "庙", "利益"}},
    {"擎羊", {"陷", "庙", "", "陷", "庙", "", "陷", "庙", "", "陷", "庙", ""}},
    {"陀罗", {"", "庙", "陷", "", "庙", "陷", "", "庙", "陷", "", "庙", "陷"}},
    {"地空", {"平和", "陷", "陷", "平和", "陷", "得地", "庙", "平和", "庙", "庙", "陷", "陷"}},
    {"地劫", {"陷", "陷", "平和", "平和", "陷", "庙", "庙", "平和", "庙", "平和", "平和", "旺"}},
}};

// Every placed star is graded, so the row of a name is found through a
// small open-addressing table rather than a scan of the 22 rows.
constexpr std::size_t SLOTS = 64;  // power of two, about a third full

constexpr std::uint32_t name_hash(std::string_view s) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

constexpr std::array<std::int8_t, SLOTS> ROW_SLOTS = [] {
    std::array<std::int8_t, SLOTS> slots{};
    for (auto& s : slots) s = -1;
    for (std::size_t r = 0; r < ROWS.size(); ++r) {
        std::size_t i = name_hash(ROWS[r].name) & (SLOTS - 1);
        while (slots[i] >= 0) i = (i + 1) & (SLOTS - 1);
        slots[i] = static_cast<std::int8_t>(r);
    }
    return slots;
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

const std::array<std::string_view, 7> LEVELS = {"庙", "旺", "得地", "利益", "平和", "闲", "陷"};

const std::array<BrightnessRow, 22> BRIGHTNESS = ROWS;

const std::vector<std::pair<std::string_view, std::vector<std::pair<std::string_view, std::string_view>>>>
    SCHOOLS = [] {
        std::vector<std::pair<std::string_view, std::vector<std::pair<std::string_view, std::string_view>>>> out;
        for (const auto& school : SCHOOL_MAPS)
            out.emplace_back(school.key, std::vector<std::pair<std::string_view, std::string_view>>(
                                             school.grades.begin(), school.grades.end()));
        return out;
    }();

const std::vector<std::pair<std::string_view, std::string_view>> SCHOOL_LABELS(LABELS.begin(), LABELS.end());

int brightness_row(std::string_view name) {
    for (std::size_t i = name_hash(name) & (SLOTS - 1);; i = (i + 1) & (SLOTS - 1)) {
        const int r = ROW_SLOTS[i];
        if (r < 0) return -1;
        if (ROWS[r].name == name) return r;
    }
}

std::string_view brightness_cell(int row, int branch_index) {
    if (row < 0 || row >= static_cast<int>(ROWS.size()) || branch_index < 0 || branch_index >= 12)
        return {};
    return ROWS[row].cells[branch_index];
}

std::string brightness_of(std::string_view name, std::string_view branch) {
    return std::string(brightness_cell(brightness_row(name), zhi_index(branch)));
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

std::string brightness_in_school(std::string_view name, std::string_view branch,
                                 std::string_view school) {
    return display_of(brightness_of(name, branch), school);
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

std::string dump_table() {
    std::string out = "| 星曜 | ";
    for (int b = 0; b < 12; ++b) {
        if (b) out += " | ";
        out += DI_ZHI[b];
    }
    out += " |\n|";
    for (int i = 0; i < 13; ++i) out += "---|";
    for (const auto& row : ROWS) {
        out += "\n| ";
        out += row.name;
        out += " | ";
        for (int b = 0; b < 12; ++b) {
            if (b) out += " | ";
            out += row.cells[b];
        }
        out += " |";
    }
    return out;
}

}  // namespace ziwei::core::stars
