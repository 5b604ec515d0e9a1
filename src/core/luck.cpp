/*
 * Index arithmetic modulo 12 that turns gender, year stem, bureau and age into a decade layout, a
 * year branch or a minor-limit palace, with no state kept between calls.
 */
#include "core/luck.hpp"

#include "core/constants.hpp"

namespace ziwei::core {

std::string daxian_direction(std::string_view gender, std::string_view year_gan) {
    const int g = gan_index(year_gan);
    // The g >= 0 test must come first, so that a failed stem lookup never indexes GAN_YIN_YANG.
    const bool yang = g >= 0 && GAN_YIN_YANG[g] == "阳";
    const bool male = gender == "male";
    return yang == male ? "顺" : "逆";
}

DaxianResult daxian_periods(int ju, std::string_view gender, std::string_view year_gan) {
    DaxianResult r;
    r.direction = daxian_direction(gender, year_gan);
    auto it = DAXIAN_START_AGE.find(ju);
    // A bureau number missing from the table serves as the start age itself instead of raising an
    // error.
    r.start_age = it != DAXIAN_START_AGE.end() ? it->second : ju;
    const bool forward = r.direction == "顺";
    for (int seq = 1; seq <= 12; ++seq) {
        // Forward walks increasing branches, i.e. decreasing palace indices.
        const int palace = forward ? mod(1 - seq, 12) : seq - 1;
        // With start age 4, seq 3 covers ages 24 to 33, on palace 10 forward or palace 2 backward.
        const int start = r.start_age + (seq - 1) * 10;
        r.periods[palace] = {seq, start, start + 9};
    }
    return r;
}

int liunian_branch_index(int age, int birth_year_zhi_index) {
    if (age < 1) age = 1;
    // Widened before adding, since a huge age could overflow int; index 10 at age 4 gives 13, so
    // branch 1.
    return static_cast<int>(mod(static_cast<long long>(birth_year_zhi_index) + age - 1, 12LL));
}

int xiaoxian_start_branch_index(int birth_year_zhi_index) {
    if (birth_year_zhi_index < 0 || birth_year_zhi_index > 11) return 5;
    return XIAOXIAN_START[birth_year_zhi_index];
}

int xiaoxian_palace_index(int age, std::string_view gender, int birth_year_zhi_index, const BranchMap& branch_map) {
    if (age < 1) age = 1;
    const int step = gender == "male" ? 1 : -1;
    // Birth branch 0 starts at 10, so age 4 reads branch_map[1] for "male" and branch_map[7]
    // otherwise.
    const int start = xiaoxian_start_branch_index(birth_year_zhi_index);
    // (age - 1) * step can be large; reduce the age first to stay in int range.
    return branch_map[mod(start + mod(age - 1, 12) * step, 12)];
}

}  // namespace ziwei::core
