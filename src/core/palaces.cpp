/*
 * Places the life and body palaces by arithmetic on branch indices, then derives the palace order,
 * stems and bureau from them. Positions wrap modulo 12, and palace_branches and branch_palace_map
 * are inverses that must change together. The bureau comes from a table over the sixty-cycle,
 * filled on first use.
 */
#include "core/palaces.hpp"

#include "base/error.hpp"
#include "core/constants.hpp"

namespace ziwei::core {

namespace {

// Bureau of every cycle position, derived once from the nayin tables so the
// cast never touches a string-keyed map.
const std::array<int, 60>& ju_by_cycle() {
    // A function-local static is initialised once, even when several threads arrive together.
    static const std::array<int, 60> table = [] {
        std::array<int, 60> t{};
        for (int n = 0; n < 60; ++n) t[n] = JU_NUMBER.find(nayin_wuxing(JIA_ZI[n]))->second;
        return t;
    }();
    return table;
}

}  // namespace

int ming_gong(int lunar_month, int hour_zhi_index, MingGongMethod method) {
    if (method == MingGongMethod::quicktable) return mod(12 - lunar_month - hour_zhi_index, 12);
    // Month 5 with hour branch 3 gives 2 + 5 - 1 - 3 = 3. Month 1 with hour 11 gives -9, which mod
    // wraps to 3.
    return mod(YIN + lunar_month - 1 - hour_zhi_index, 12);
}

int shen_gong(int lunar_month, int hour_zhi_index, ShenGongMethod method) {
    // The same starting branch as the life palace's, counted forward instead of back, so the two
    // palaces share a branch at hour 0 and again at hour 6.
    const int base = YIN + lunar_month - 1;
    if (method == ShenGongMethod::reverse) return mod(base - hour_zhi_index, 12);
    return mod(base + hour_zhi_index, 12);
}

std::array<int, 12> palace_branches(int ming_gong_index) {
    std::array<int, 12> out{};
    for (int i = 0; i < 12; ++i) out[i] = mod(ming_gong_index - i, 12);
    return out;
}

std::array<std::pair<int, std::string>, 12> palace_names(int ming_gong_index) {
    std::array<std::pair<int, std::string>, 12> out;
    for (int i = 0; i < 12; ++i) out[i] = {mod(ming_gong_index - i, 12), std::string(PALACE_NAMES[i])};
    return out;
}

int palace_stem_index(int year_gan_index, int branch_index) {
    // The check guards the table index below. Counting from 寅, 子 is ten steps on and 丑 eleven, so
    // they repeat the stems of 寅 and 卯.
    if (year_gan_index < 0 || year_gan_index > 9) throw LookupError(std::to_string(year_gan_index));
    // "寅" carries the five-tiger stem; stems advance one per branch from there.
    return (WU_HU_DUN_INDEX[year_gan_index] + mod(branch_index - YIN, 12)) % 10;
}

std::array<int, 12> branch_palace_map(int ming_gong_index) {
    std::array<int, 12> out{};
    // Twelve successive values of i reach twelve different branches, so no entry keeps its initial
    // zero.
    for (int i = 0; i < 12; ++i) out[mod(ming_gong_index - i, 12)] = i;
    return out;
}

int five_element_ju_index(int gan_index, int zhi_index) {
    if (gan_index < 0 || gan_index > 9 || zhi_index < 0 || zhi_index > 11)
        throw LookupError(std::to_string(gan_index) + "," + std::to_string(zhi_index));
    // Stem and branch step together through the cycle, so a real pair has equal parity. Without
    // this test the formula below would answer for another pair. For stem 6 and branch 6 it gives
    // 36 - 30 = 6.
    if (gan_index % 2 != zhi_index % 2)
        throw LookupError(std::string(TIAN_GAN[gan_index]) + std::string(DI_ZHI[zhi_index]));
    // The n in 0..59 with n % 10 == stem and n % 12 == branch.
    return ju_by_cycle()[mod(6 * gan_index - 5 * zhi_index, 60)];
}

std::string_view ju_name(int ju) {
    auto it = JU_NAME.find(ju);
    if (it == JU_NAME.end()) throw LookupError(std::to_string(ju));
    return it->second;
}

}  // namespace ziwei::core
