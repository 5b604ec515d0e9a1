// A table of the four transformations: for each year stem (甲 … 癸) the stars
// that receive 禄, 权, 科 and 忌. Kept apart from sihua.hpp so that the chart
// configuration can hold one by value.
#pragma once

#include <array>
#include <string_view>

#include "core/rules.hpp"

namespace ziwei::core {

// By stem index: the stars receiving 禄, 权, 科, 忌. Every name is a view of
// constant text (a literal of the engine's), so a table copies no strings.
using SihuaTable = std::array<std::array<std::string_view, 4>, 10>;

// The table of 《紫微斗数全书》, the default ("quanshu").
inline constexpr SihuaTable SIHUA_QUANSHU = {{
    {"廉贞", "破军", "武曲", "太阳"},  // 甲
    {"天机", "天梁", "紫微", "太阴"},  // 乙
    {"天同", "天机", "文昌", "廉贞"},  // 丙
    {"太阴", "天同", "天机", "巨门"},  // 丁
    {"贪狼", "太阴", "右弼", "天机"},  // 戊
    {"武曲", "贪狼", "天梁", "文曲"},  // 己
    {"太阳", "武曲", "太阴", "天同"},  // 庚
    {"巨门", "太阳", "文曲", "文昌"},  // 辛
    {"天梁", "紫微", "左辅", "武曲"},  // 壬
    {"破军", "巨门", "太阴", "贪狼"},  // 癸
}};

// The 中州派 table ("zhongzhou"): three stems differ, each in its 科 —
// 戊 太阳, 庚 天府, 壬 天府.
inline constexpr SihuaTable SIHUA_ZHONGZHOU = [] {
    SihuaTable t = SIHUA_QUANSHU;
    t[4][2] = "太阳";  // 戊
    t[6][2] = "天府";  // 庚
    t[8][2] = "天府";  // 壬
    return t;
}();

// The table of a preset (SIHUA_QUANSHU for any other kind).
constexpr const SihuaTable& preset_sihua_table(SihuaKind kind) {
    return kind == SihuaKind::zhongzhou ? SIHUA_ZHONGZHOU : SIHUA_QUANSHU;
}

// The stars a table may name: the fourteen major stars and the four minor
// stars that carry a transformation (左辅 右弼 文昌 文曲).
inline constexpr std::array<std::string_view, 18> SIHUA_STARS = {"紫微", "天机", "太阳", "武曲", "天同", "廉贞",
                                                                 "天府", "太阴", "贪狼", "巨门", "天相", "天梁",
                                                                 "七杀", "破军", "左辅", "右弼", "文昌", "文曲"};

}  // namespace ziwei::core
