// Time layers of a chart: the twelve decade periods (大限) with their
// direction and start age, the branch of a year (流年) and the minor limit (小限).
//
// Ages are nominal (the year of birth is age 1). Palace indices run against
// branch indices (palace i sits on branch (life branch - i) mod 12), so all
// stepping is done on branches and only then mapped to a palace through a
// branch map as built by branch_palace_map().
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace ziwei::core {

struct DaxianPeriod {
    int seq = 0;  // 1-12
    int start_age = 0;
    int end_age = 0;  // start_age + 9

    bool operator==(const DaxianPeriod&) const = default;
};

// The decade computation: periods by palace index, direction, first age.
struct DaxianResult {
    std::array<DaxianPeriod, 12> periods;
    std::string direction;  // "顺" or "逆"
    int start_age = 0;

    bool operator==(const DaxianResult&) const = default;
};

// Branch index -> palace index of one chart.
using BranchMap = std::array<int, 12>;

// Minor-limit start branch at age 1, by birth-year branch index: the branch
// opposite the tomb of the year branch's triad.
inline constexpr std::array<int, 12> XIAOXIAN_START = {10, 7, 4, 1, 10, 7, 4, 1, 10, 7, 4, 1};

// "顺" for a yang stem with gender "male" or a yin stem with any other
// gender, else "逆". A text that is not a stem counts as yin.
std::string daxian_direction(std::string_view gender, std::string_view year_gan);
// Twelve periods from the life palace, forward (0, 11, 10, ...) or backward
// (0, 1, 2, ...), ten years each from the bureau's start age.
DaxianResult daxian_periods(int ju, std::string_view gender, std::string_view year_gan);

// Branch index of the year in which the person has `age` (ages below 1 count as 1).
int liunian_branch_index(int age, int birth_year_zhi_index);

// Minor-limit start branch; 5 ("巳") for an index outside 0-11.
int xiaoxian_start_branch_index(int birth_year_zhi_index);
// Palace index of the minor limit at `age`: one branch a year, forward for
// "male", backward otherwise.
int xiaoxian_palace_index(int age, std::string_view gender, int birth_year_zhi_index, const BranchMap& branch_map);

}  // namespace ziwei::core
