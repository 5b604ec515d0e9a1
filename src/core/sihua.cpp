/*
 * Marks stars with the transformations of a year stem and names the tables these come from.
 * apply_sihua compares names as 64-bit keys, prepared at compile time for the default table and
 * per call for others; the naming functions compare a table with the presets row by row.
 */
#include "core/sihua.hpp"

#include <cstdint>
#include <string>

#include "core/constants.hpp"

namespace ziwei::core {

namespace {

// ROW_KEYS and SIHUA_TABLE both come from this one table; apply_sihua relies on their agreeing.
constexpr const SihuaTable& ROWS = SIHUA_QUANSHU;

constexpr std::array<std::array<std::uint64_t, 4>, 10> ROW_KEYS = [] {
    std::array<std::array<std::uint64_t, 4>, 10> keys{};
    for (std::size_t g = 0; g < 10; ++g)
        for (std::size_t k = 0; k < 4; ++k) {
            if (ROWS[g][k].size() != SIHUA_NAME_BYTES) throw "every transformed star has a two-character name";
            keys[g][k] = sihua_name_key(ROWS[g][k]);
        }
    return keys;
}();

constexpr bool all_names_fit = [] {
    for (auto name : SIHUA_STARS)
        if (name.size() != SIHUA_NAME_BYTES) return false;
    return true;
}();
static_assert(all_names_fit, "every star a table may name has a two-character name");

bool same_table(const SihuaTable& a, const SihuaTable& b) {
    for (std::size_t g = 0; g < 10; ++g)
        if (!same_sihua_row(a[g], b[g])) return false;
    return true;
}

}  // namespace

const SihuaTable SIHUA_TABLE = ROWS;

std::map<std::string, std::string> birth_year_sihua(std::string_view year_gan, const SihuaTable& table) {
    std::map<std::string, std::string> out;
    const int g = gan_index(year_gan);
    if (g < 0) return out;
    // emplace keeps the first mark if a row names a star twice, as the break in apply_sihua does.
    for (int k = 0; k < 4; ++k) out.emplace(std::string(table[g][k]), std::string(SIHUA_ORDER[k]));
    return out;
}

void apply_sihua(std::vector<Star>& stars, std::string_view year_gan, const SihuaTable& table) {
    const int g = gan_index(year_gan);
    if (g < 0) return;
    std::array<std::uint64_t, 4> keys = ROW_KEYS[g];
    // The default is recognised by address; a copy of it has its keys worked out here, with the
    // same result. A name of another length gets 0, which no star name yields.
    if (&table != &SIHUA_TABLE)
        for (int k = 0; k < 4; ++k) keys[k] = table[g][k].size() == SIHUA_NAME_BYTES ? sihua_name_key(table[g][k]) : 0;
    for (Star& star : stars) {
        // The key reads exactly six bytes: a shorter name would be overrun and a longer one
        // matched by its beginning.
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

SihuaKind sihua_table_kind(const SihuaTable& table) {
    if (same_table(table, SIHUA_QUANSHU)) return SihuaKind::quanshu;
    if (same_table(table, SIHUA_ZHONGZHOU)) return SihuaKind::zhongzhou;
    return SihuaKind::custom;
}

std::string sihua_table_name(const SihuaTable& table) {
    if (const SihuaKind kind = sihua_table_kind(table); kind != SihuaKind::custom) return std::string(rule_text(kind));
    std::string out;
    for (int g = 0; g < 10; ++g) {
        // With only 戊's 科 changed to 太阳 the result is 戊:贪狼,太阴,太阳,天机. At least one row differs
        // here, since a preset returned above.
        if (same_sihua_row(table[g], SIHUA_QUANSHU[g])) continue;
        if (!out.empty()) out += ';';
        out.append(TIAN_GAN[g]).append(":");
        for (int k = 0; k < 4; ++k) out.append(k ? "," : "").append(table[g][k]);
    }
    return out;
}

}  // namespace ziwei::core
