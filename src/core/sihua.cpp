#include "core/sihua.hpp"

#include <cstdint>
#include <string>

#include "core/constants.hpp"
#include "core/error.hpp"

namespace ziwei::core {

namespace {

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

// The name keys of SIHUA_STARS, in its order.
constexpr std::array<std::uint64_t, SIHUA_STARS.size()> STAR_KEYS = [] {
    std::array<std::uint64_t, SIHUA_STARS.size()> keys{};
    for (std::size_t i = 0; i < SIHUA_STARS.size(); ++i) keys[i] = sihua_name_key(SIHUA_STARS[i]);
    return keys;
}();

constexpr bool all_names_fit = [] {
    for (auto name : SIHUA_STARS)
        if (name.size() != SIHUA_NAME_BYTES) return false;
    return true;
}();
static_assert(all_names_fit, "every star a table may name has a two-character name");

// ------------------------------------------------------------ reading a setting

constexpr std::string_view EXAMPLE = "庚:太阳,武曲,天同,太阴;戊:贪狼,太阴,右弼,天机";

[[noreturn]] void refuse(const std::string& why) {
    using Rule = RuleTable<SihuaKind>;
    throw Error(std::string(Rule::label) + "（" + std::string(Rule::param) + "）" + why);
}

[[noreturn]] void refuse_form(std::string_view text) {
    std::string presets;
    for (const RuleChoice& c : RuleTable<SihuaKind>::choices) presets.append(presets.empty() ? "" : "、").append(c.value);
    refuse("不正确：" + std::string(text) + "（应为 " + presets + "，或自定义表，如 " + std::string(EXAMPLE) +
           "：天干、冒号与禄权科忌四星，各组以分号分隔）");
}

// The full-width separators read as their ASCII forms.
std::string ascii_separators(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("；")) out += ';';
        else if (rest.starts_with("：")) out += ':';
        else if (rest.starts_with("，")) out += ',';
        else {
            out += text[i++];
            continue;
        }
        i += 3;
    }
    return out;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The next piece of `rest` up to `sep` (blanks trimmed), removed from it
// with its separator; `more` tells whether a separator followed.
std::string_view next_piece(std::string_view& rest, char sep, bool& more) {
    const auto at = rest.find(sep);
    const std::string_view piece = trim_blanks(rest.substr(0, at));
    more = at != std::string_view::npos;
    rest.remove_prefix(more ? at + 1 : rest.size());
    return piece;
}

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
    for (int k = 0; k < 4; ++k)
        out.emplace(std::string(table[g][k]), std::string(SIHUA_ORDER[k]));
    return out;
}

void apply_sihua(std::vector<Star>& stars, std::string_view year_gan, const SihuaTable& table) {
    const int g = gan_index(year_gan);
    if (g < 0) return;
    std::array<std::uint64_t, 4> keys = ROW_KEYS[g];
    if (&table != &SIHUA_TABLE)
        for (int k = 0; k < 4; ++k)
            keys[k] = table[g][k].size() == SIHUA_NAME_BYTES ? sihua_name_key(table[g][k]) : 0;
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

SihuaTable read_custom_sihua_table(std::string_view text) {
    // Full-width separators begin with EF BC; most tables have none to convert.
    std::string converted;
    std::string_view rest = text;
    if (text.find("\xEF\xBC") != std::string_view::npos) rest = converted = ascii_separators(text);
    if (rest.find(':') == std::string_view::npos) refuse_form(text);

    SihuaTable table = SIHUA_QUANSHU;
    std::array<bool, 10> listed{};
    for (bool more_groups = true; more_groups;) {
        std::string_view group = next_piece(rest, ';', more_groups);
        bool named = false;
        const std::string_view stem = next_piece(group, ':', named);
        if (!named) refuse_form(text);
        const int g = gan_index(stem);
        if (g < 0)
            refuse("自定义表中“" + std::string(stem) + "”不是天干（应为 甲 乙 丙 丁 戊 己 庚 辛 壬 癸 之一）");
        if (listed[g]) refuse("自定义表中天干“" + std::string(stem) + "”出现了两次");
        listed[g] = true;
        int count = 0;
        std::array<std::string_view, 4> names;
        for (bool more = true; more;) {
            const std::string_view name = next_piece(group, ',', more);
            if (count < 4) names[count] = name;
            ++count;
        }
        if (count != 4)
            refuse("自定义表“" + std::string(stem) + "”行应为禄、权、科、忌四颗星，实得 " + std::to_string(count) + " 项");
        for (int k = 0; k < 4; ++k) {
            const std::string_view* star = nullptr;
            if (names[k].size() == SIHUA_NAME_BYTES) {
                const std::uint64_t key = sihua_name_key(names[k]);
                for (std::size_t i = 0; i < SIHUA_STARS.size(); ++i)
                    if (STAR_KEYS[i] == key) star = &SIHUA_STARS[i];
            }
            if (!star)
                refuse("自定义表“" + std::string(stem) + "”行中“" + std::string(names[k]) +
                       "”不是可化之星（可化之星为十四主星与左辅、右弼、文昌、文曲）");
            for (int j = 0; j < k; ++j)
                if (table[g][j].data() == star->data())
                    refuse("自定义表“" + std::string(stem) + "”行中“" + std::string(*star) + "”出现了两次");
            table[g][k] = *star;  // the catalogue's own text, which lives as long as the program
        }
    }
    return table;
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
        if (same_sihua_row(table[g], SIHUA_QUANSHU[g])) continue;
        if (!out.empty()) out += ';';
        out.append(TIAN_GAN[g]).append(":");
        for (int k = 0; k < 4; ++k) out.append(k ? "," : "").append(table[g][k]);
    }
    return out;
}

}  // namespace ziwei::core
