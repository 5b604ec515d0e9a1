// The fixed vocabulary of the engine: stems, branches, the sixty-pair cycle,
// the five elements with their nayin, the five-tiger and five-rat tables,
// palace names and bureaus. Everything here is a read-only table.
//
// Index conventions used everywhere: stems 0-9 in TIAN_GAN order ("甲" = 0),
// branches 0-11 in DI_ZHI order ("子" = 0), palaces 0-11 in PALACE_NAMES
// order ("命宫" = 0). A stem or branch travels as a one-character UTF-8
// string, a stem-branch pair as the two characters stem then branch.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "base/plain_text.hpp"

namespace ziwei::core {

// Non-negative remainder: mod(-1, 12) == 11. The one wrap used everywhere.
constexpr int mod(int a, int n) {
    int r = a % n;
    return r < 0 ? r + n : r;
}
constexpr long long mod(long long a, long long n) {
    long long r = a % n;
    return r < 0 ? r + n : r;
}
// Floor division (rounds toward minus infinity).
constexpr long long floor_div(long long a, long long n) {
    long long q = a / n;
    return (a % n != 0 && ((a < 0) != (n < 0))) ? q - 1 : q;
}

inline constexpr std::array<base::PlainText, 10> TIAN_GAN = {"甲", "乙", "丙", "丁", "戊",
                                                             "己", "庚", "辛", "壬", "癸"};
inline constexpr std::array<base::PlainText, 12> DI_ZHI = {"子", "丑", "寅", "卯", "辰", "巳",
                                                           "午", "未", "申", "酉", "戌", "亥"};

// Polarity of each stem, by stem index.
inline constexpr std::array<std::string_view, 10> GAN_YIN_YANG = {"阳", "阴", "阳", "阴", "阳",
                                                                  "阴", "阳", "阴", "阳", "阴"};

// The animal of each branch, by branch index.
inline constexpr std::array<std::string_view, 12> SHENG_XIAO = {"鼠", "牛", "虎", "兔", "龙", "蛇",
                                                                "马", "羊", "猴", "鸡", "狗", "猪"};

// The sixty pairs: entry i is TIAN_GAN[i % 10] + DI_ZHI[i % 12].
extern const std::array<std::string, 60> JIA_ZI;

// Nayin: pair text -> nayin name; nayin name -> its element (last character).
extern const std::map<std::string, std::string, std::less<>> NAYIN_NAME;
extern const std::map<std::string, std::string, std::less<>> NAYIN_WU_XING;

// Five tigers (year stem index -> stem index of month 1 / of the palace on
// "寅") and five rats (day stem index -> stem index of the "子" hour).
inline constexpr std::array<int, 10> WU_HU_DUN_INDEX = {2, 4, 6, 8, 0, 2, 4, 6, 8, 0};
inline constexpr std::array<int, 10> WU_SHU_DUN_INDEX = {0, 2, 4, 6, 8, 0, 2, 4, 6, 8};

// Palaces.
inline constexpr int PALACE_MING = 0;
inline constexpr int PALACE_XIONGDI = 1;
inline constexpr int PALACE_FUQI = 2;
inline constexpr int PALACE_ZINV = 3;
inline constexpr int PALACE_CAIBO = 4;
inline constexpr int PALACE_JIE = 5;
inline constexpr int PALACE_QIANYI = 6;
inline constexpr int PALACE_PUYI = 7;
inline constexpr int PALACE_GUANLU = 8;
inline constexpr int PALACE_TIANZHAI = 9;
inline constexpr int PALACE_FUDE = 10;
inline constexpr int PALACE_FUMU = 11;
inline constexpr std::array<base::PlainText, 12> PALACE_NAMES = {"命宫", "兄弟", "夫妻", "子女", "财帛", "疾厄",
                                                                 "迁移", "仆役", "官禄", "田宅", "福德", "父母"};

// Bureaus, carried as their number 2-6.
extern const std::map<int, std::string> JU_NAME;
extern const std::map<std::string, int, std::less<>> JU_NUMBER;  // element -> number
extern const std::map<int, int> DAXIAN_START_AGE;                // number -> first decade age

// Index of a stem / branch text; -1 when the text is not one.
int gan_index(std::string_view gan) noexcept;
int zhi_index(std::string_view zhi) noexcept;
// Index of a stem text; throws LookupError naming the text when it is not one.
int gan_index_checked(std::string_view gan);
// Cycle position of a two-character pair; -1 when the text is not one of the sixty.
int jiazi_index(std::string_view gz) noexcept;

// The 三方四正 of the palace on branch `b`: the branch itself, its two trine
// partners (four and eight branches on) and the opposite branch.
constexpr std::array<int, 4> sanfang_sizheng(int b) noexcept {
    return {b % 12, (b + 4) % 12, (b + 8) % 12, (b + 6) % 12};
}

// Element of the nayin of a pair; LookupError for a text that is not one of the sixty.
std::string nayin_wuxing(std::string_view gz);

}  // namespace ziwei::core
