/*
 * Checks the fields of a birth strictly before it is kept, then hands the same fields to the
 * ordinary chart reader. The checks run in a fixed order and the first failure throws, so one
 * message is reported at a time.
 */
#include "app/doc/saved_birth.hpp"

#include <string>
#include <string_view>

#include "app/util/numbers.hpp"
#include "app/util/text.hpp"
#include "base/error.hpp"
#include "core/rules.hpp"

namespace ziwei::app {

namespace {

using enum ChartParams::Field;

bool is_one_of(std::string_view value, std::initializer_list<std::string_view> words) {
    for (const std::string_view w : words)
        if (value == w) return true;
    return false;
}

void check_word(const ChartParams& params, ChartParams::Field f, const char* label,
                std::initializer_list<std::string_view> words, const char* allowed) {
    const std::string_view value = params.view(f);
    // An empty value passes, since it counts as not given; words must match exactly, so "Male" is
    // refused.
    if (value.empty() || is_one_of(value, words)) return;
    throw Error(std::string(label) + "不正确：" + std::string(value) + "（应为 " + allowed + "）");
}

void check_length(std::string_view text, std::size_t cap, const char* label) {
    if (const std::size_t n = char_count(text); n > cap)
        throw Error(std::string(label) + "最多 " + std::to_string(cap) + " 个字，这段有 " + std::to_string(n) +
                    " 个字");
}

}  // namespace

void check_saved_birth(const ChartParams& params) {
    if (params.view(DATE).empty()) throw Error("出生日期不能为空");
    check_word(params, GENDER, "性别（gender）", {"male", "female"}, "male 或 female");
    check_word(params, CALENDAR, "历法（calendar）", {"solar", "lunar"}, "solar 或 lunar");
    check_word(params, LEAP, "闰月（leap）", {"0", "1"}, "0 或 1");
    if (const std::string_view longitude = params.view(LONGITUDE); !longitude.empty() && !read_decimal(longitude))
        throw Error("经度（longitude）应为数字：" + std::string(longitude));
    // The value read is dropped; the call is made for its refusal of an unknown word.
    if (const std::string_view bright = params.view(BRIGHT); !bright.empty())
        read_rule<core::BrightnessDisplay>(bright);
    check_length(params.view(NAME), MAX_NAME_CHARS, "姓名（name）");
    check_length(params.view(CITY), MAX_CITY_CHARS, "出生地（city）");
    // Blanks around a category do not count towards its cap, while those around a name or city do.
    check_length(trim(params.view(CATEGORY)), MAX_CATEGORY_CHARS, "分类（category）");
}

ChartRequest read_saved_birth(const ParamMap& params) {
    const ChartParams fields(params);
    check_saved_birth(fields);
    return read_chart_params(fields);
}

}  // namespace ziwei::app
