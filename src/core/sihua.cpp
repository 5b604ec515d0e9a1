#include "core/sihua.hpp"

#include <cstdint>

#include "core/constants.hpp"

namespace ziwei::core {

namespace {

constexpr std::array<std::array<std::string_view, 4>, 10> ROWS = {{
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

constexpr std::array<std::array<std::uint64_t, 4>, 10> ROW_KEYS = [] {
    std::array<std::array<std::uint64_t, 4>, 10> keys{};
    for (std::size_t g = 0; g < 10; ++g)
        for (std::size_t k = 0; k < 4; ++k) {
            if (ROWS[g][k].size() != SIHUA_NAME_BYTES) throw "every transformed star has a two-character name";
            keys[g][k] = sihua_name_key(ROWS[g][k]);
        }
    return keys;
}();

}  // namespace

const std::array<std::array<std::string_view, 4>, 10> SIHUA_TABLE = ROWS;

std::map<std::string, std::string> birth_year_sihua(std::string_view year_gan) {
    std::map<std::string, std::string> out;
    const int g = gan_index(year_gan);
    if (g < 0) return out;
    for (int k = 0; k < 4; ++k)
        out.emplace(std::string(SIHUA_TABLE[g][k]), std::string(SIHUA_ORDER[k]));
    return out;
}

void apply_sihua(std::vector<Star>& stars, std::string_view year_gan) {
    const int g = gan_index(year_gan);
    if (g < 0) return;
    const auto& keys = ROW_KEYS[g];
    for (Star& star : stars) {
        if (star.name.size() != SIHUA_NAME_BYTES) continue;
        const std::uint64_t key = sihua_name_key(star.name);
        for (int k = 0; k < 4; ++k) {
            if (key == keys[k]) {
                star.sihua = SIHUA_ORDER[k];
                break;
            }
        }
    }
}

}  // namespace ziwei::core
