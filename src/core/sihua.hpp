// The four transformations (化禄 化权 化科 化忌), fixed by the birth-year stem alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/models.hpp"

namespace ziwei::core {

inline constexpr std::array<std::string_view, 4> SIHUA_ORDER = {"禄", "权", "科", "忌"};

// By stem index: the stars receiving 禄, 权, 科, 忌.
extern const std::array<std::array<std::string_view, 4>, 10> SIHUA_TABLE;

// Every star the table names is two characters, six bytes of UTF-8, so a
// name compares as one 64-bit integer: its key.
inline constexpr std::size_t SIHUA_NAME_BYTES = 6;
constexpr std::uint64_t sihua_name_key(std::string_view name) {
    std::uint64_t k = 0;
    for (std::size_t i = 0; i < SIHUA_NAME_BYTES; ++i) k |= std::uint64_t(static_cast<unsigned char>(name[i])) << (8 * i);
    return k;
}

// A fresh copy of the stem's row (star name -> mark); empty for an unknown stem.
std::map<std::string, std::string> birth_year_sihua(std::string_view year_gan);

// Marks the stars of the list whose names are in the stem's row; never clears a mark.
void apply_sihua(std::vector<Star>& stars, std::string_view year_gan);

}  // namespace ziwei::core
