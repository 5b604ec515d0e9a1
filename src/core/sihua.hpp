// The four transformations (化禄 化权 化科 化忌), fixed by the birth-year stem alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/plain_text.hpp"
#include "core/models.hpp"
#include "core/sihua_table.hpp"

namespace ziwei::core {

inline constexpr std::array<base::PlainText, 4> SIHUA_ORDER = {"禄", "权", "科", "忌"};

// By stem index: the stars receiving 禄, 权, 科, 忌 (the default table, SIHUA_QUANSHU).
extern const SihuaTable SIHUA_TABLE;

// Every star the table names is two characters, six bytes of UTF-8, so a
// name compares as one 64-bit integer: its key.
inline constexpr std::size_t SIHUA_NAME_BYTES = 6;
constexpr std::uint64_t sihua_name_key(std::string_view name) {
    std::uint64_t k = 0;
    for (std::size_t i = 0; i < SIHUA_NAME_BYTES; ++i)
        k |= std::uint64_t(static_cast<unsigned char>(name[i])) << (8 * i);
    return k;
}

// True when two rows name the same stars in the same places, compared by
// name key (every name a table holds is two characters; see SIHUA_STARS).
inline bool same_sihua_row(const std::array<std::string_view, 4>& a, const std::array<std::string_view, 4>& b) {
    for (std::size_t k = 0; k < 4; ++k) {
        if (a[k].size() != b[k].size()) return false;
        if (a[k].data() == b[k].data()) continue;  // the same text: a row copied from a preset
        if (a[k].size() == SIHUA_NAME_BYTES ? sihua_name_key(a[k]) != sihua_name_key(b[k]) : a[k] != b[k]) return false;
    }
    return true;
}

// A fresh copy of the stem's row (star name -> mark); empty for an unknown stem.
std::map<std::string, std::string> birth_year_sihua(std::string_view year_gan, const SihuaTable& table = SIHUA_TABLE);

// Marks the stars of the list whose names are in the stem's row; never clears a mark.
void apply_sihua(std::vector<Star>& stars, std::string_view year_gan, const SihuaTable& table = SIHUA_TABLE);

// ------------------------------------------------------------ naming a table

// The preset a table is, or custom.
SihuaKind sihua_table_kind(const SihuaTable& table);

// The setting that names `table`: rule_text of its kind for a preset, else
// the canonical custom form, the rows that differ from quanshu with their
// stems in 甲 … 癸 order ("戊:贪狼,太阴,右弼,天机;庚:太阳,武曲,天同,太阴").
// Reading the result gives the table back.
std::string sihua_table_name(const SihuaTable& table);

}  // namespace ziwei::core
