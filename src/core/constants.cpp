/*
 * Builds the stem-branch cycle and nayin tables once during static initialization, then answers
 * lookups against them. The index functions scan the short constexpr arrays and report an unknown
 * text as -1, while the checked and nayin lookups throw LookupError. Another file's static
 * initializer must not read these tables, since they may not be built yet.
 */
#include "core/constants.hpp"

#include "base/error.hpp"

namespace ziwei::core {

namespace {

std::array<std::string, 60> make_jia_zi() {
    std::array<std::string, 60> out;
    for (int i = 0; i < 60; ++i) {
        out[i] = std::string(TIAN_GAN[i % 10]) + std::string(DI_ZHI[i % 12]);
    }
    return out;
}

// The thirty nayin names, one per couple of consecutive cycle pairs.
constexpr std::array<std::string_view, 30> NAYIN_BY_COUPLE = {
    "海中金", "炉中火", "大林木", "路旁土", "剑锋金", "山头火", "涧下水", "城头土", "白蜡金", "杨柳木",
    "泉中水", "屋上土", "霹雳火", "松柏木", "长流水", "沙中金", "山下火", "平地木", "壁上土", "金箔金",
    "覆灯火", "天河水", "大驿土", "钗钏金", "桑柘木", "大溪水", "沙中土", "天上火", "石榴木", "大海水"};

// Last UTF-8 character of a text (every character here is three bytes).
std::string last_char(std::string_view s) { return std::string(s.substr(s.size() - 3)); }

}  // namespace

const std::array<std::string, 60> JIA_ZI = make_jia_zi();

// Must stay below JIA_ZI: dynamic initialization within a file runs in definition order, and the
// keys are read from it. Pairs 0 and 1 both take name 0, pairs 58 and 59 name 29.
const std::map<std::string, std::string, std::less<>> NAYIN_NAME = [] {
    std::map<std::string, std::string, std::less<>> m;
    for (int i = 0; i < 60; ++i) m.emplace(JIA_ZI[i], std::string(NAYIN_BY_COUPLE[i / 2]));
    return m;
}();

const std::map<std::string, std::string, std::less<>> NAYIN_WU_XING = [] {
    std::map<std::string, std::string, std::less<>> m;
    for (auto name : NAYIN_BY_COUPLE) m.emplace(std::string(name), last_char(name));
    return m;
}();

const std::map<int, std::string> JU_NAME = {{2, "水二局"}, {3, "木三局"}, {4, "金四局"}, {5, "土五局"}, {6, "火六局"}};
const std::map<std::string, int, std::less<>> JU_NUMBER = {{"水", 2}, {"木", 3}, {"金", 4}, {"土", 5}, {"火", 6}};
const std::map<int, int> DAXIAN_START_AGE = {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}};

int gan_index(std::string_view gan) noexcept {
    for (int i = 0; i < 10; ++i)
        if (TIAN_GAN[i] == gan) return i;
    return -1;
}

int zhi_index(std::string_view zhi) noexcept {
    for (int i = 0; i < 12; ++i)
        if (DI_ZHI[i] == zhi) return i;
    return -1;
}

int gan_index_checked(std::string_view gan) {
    int i = gan_index(gan);
    if (i < 0) throw LookupError(std::string(gan));
    return i;
}

int jiazi_index(std::string_view gz) noexcept {
    // Two three-byte characters; the test also keeps substr from throwing inside a noexcept
    // function.
    if (gz.size() != 6) return -1;
    int g = gan_index(gz.substr(0, 3));
    int z = zhi_index(gz.substr(3, 3));
    // Stem and branch advance together, so their parities always match: 甲丑 (0, 1) is no pair. 甲戌
    // (0, 10) gives -50, which wraps to 10.
    if (g < 0 || z < 0 || (g % 2) != (z % 2)) return -1;
    // Chinese remainder: the n in 0..59 with n % 10 == g and n % 12 == z.
    return mod(6 * g - 5 * z, 60);
}

std::string nayin_wuxing(std::string_view gz) {
    auto it = NAYIN_NAME.find(gz);
    if (it == NAYIN_NAME.end()) throw LookupError(std::string(gz));
    // Needs no end check, because every name stored in NAYIN_NAME comes from the array that
    // supplies this map's keys.
    return NAYIN_WU_XING.find(it->second)->second;
}

}  // namespace ziwei::core
