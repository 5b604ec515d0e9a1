#include "app/doc/sihua_setting.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/doc/chart_request.hpp"
#include "app/util/chinese_script.hpp"
#include "base/error.hpp"
#include "core/constants.hpp"
#include "core/rules.hpp"
#include "core/sihua.hpp"

namespace ziwei::app {

namespace {

// The name keys of core::SIHUA_STARS, in its order.
constexpr std::array<std::uint64_t, core::SIHUA_STARS.size()> STAR_KEYS = [] {
    std::array<std::uint64_t, core::SIHUA_STARS.size()> keys{};
    for (std::size_t i = 0; i < core::SIHUA_STARS.size(); ++i) keys[i] = core::sihua_name_key(core::SIHUA_STARS[i]);
    return keys;
}();

constexpr std::string_view EXAMPLE = "庚:太阳,武曲,天同,太阴;戊:贪狼,太阴,右弼,天机";

[[noreturn]] void refuse(const std::string& why, std::string_view stem = {}, int mark = -1,
                         std::string_view repeated = {}) {
    using Rule = core::RuleTable<core::SihuaKind>;
    throw SihuaRefusal(std::string(Rule::label) + "（" + std::string(Rule::param) + "）" + why, std::string(stem), mark,
                       std::string(repeated));
}

[[noreturn]] void refuse_form(std::string_view text) {
    std::string presets;
    for (const core::RuleChoice& c : core::RuleTable<core::SihuaKind>::choices)
        presets.append(presets.empty() ? "" : "、").append(c.value);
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

// `text` with its full-width separators read as ASCII, kept in `buffer` when
// any is there (they begin with EF BC; most tables have none to convert).
std::string_view with_ascii_separators(std::string_view text, std::string& buffer) {
    if (text.find("\xEF\xBC") == std::string_view::npos) return text;
    buffer = ascii_separators(text);
    return buffer;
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

// A custom table with star names typed in Traditional Chinese
// ("庚:太陽,武曲,天同,太陰"): each name no table knows as typed, read as
// Simplified when that is a name a table knows; the others stay as typed, so
// that a refusal names them as the user wrote them. nullopt when no name
// changes. Throws ScriptUnavailable when OpenCC cannot be loaded.
std::optional<std::string> simplified_star_names(std::string_view text) {
    constexpr std::array<std::string_view, 6> SEPARATORS = {";", ":", ",", "；", "：", "，"};
    const auto known = [](std::string_view name) {
        return std::find(core::SIHUA_STARS.begin(), core::SIHUA_STARS.end(), name) != core::SIHUA_STARS.end();
    };
    std::string out;
    bool changed = false;
    std::size_t start = 0;  // of the current name
    const auto take_name = [&](std::size_t end) {
        std::string_view name = text.substr(start, end - start);
        std::size_t lead = 0;
        while (lead < name.size() && (name[lead] == ' ' || name[lead] == '\t')) ++lead;
        std::size_t tail = name.size();
        while (tail > lead && (name[tail - 1] == ' ' || name[tail - 1] == '\t')) --tail;
        const std::string_view bare = name.substr(lead, tail - lead);
        if (!bare.empty() && !known(bare)) {
            const std::string simplified = to_simplified(bare);
            if (simplified != bare && known(simplified)) {
                out.append(name.substr(0, lead)).append(simplified).append(name.substr(tail));
                changed = true;
                return;
            }
        }
        out.append(name);
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto sep = std::find_if(SEPARATORS.begin(), SEPARATORS.end(),
                                      [&](std::string_view s) { return text.substr(i).starts_with(s); });
        if (sep == SEPARATORS.end()) {
            ++i;
            continue;
        }
        take_name(i);
        out.append(*sep);
        i += sep->size();
        start = i;
    }
    take_name(text.size());
    if (!changed) return std::nullopt;
    return out;
}

}  // namespace

core::SihuaTable read_custom_sihua_table(std::string_view text) {
    std::string converted;
    std::string_view rest = with_ascii_separators(text, converted);
    if (rest.find(':') == std::string_view::npos) refuse_form(text);

    core::SihuaTable table = core::SIHUA_QUANSHU;
    std::array<bool, 10> listed{};
    for (bool more_groups = true; more_groups;) {
        std::string_view group = next_piece(rest, ';', more_groups);
        bool named = false;
        const std::string_view stem = next_piece(group, ':', named);
        if (!named) refuse_form(text);
        const int stem_index = core::gan_index(stem);
        if (stem_index < 0)
            refuse("自定义表中“" + std::string(stem) + "”不是天干（应为 甲 乙 丙 丁 戊 己 庚 辛 壬 癸 之一）", stem);
        const auto g = static_cast<std::size_t>(stem_index);
        if (listed[g]) refuse("自定义表中天干“" + std::string(stem) + "”出现了两次", stem);
        listed[g] = true;
        std::size_t count = 0;
        std::array<std::string_view, 4> names;
        for (bool more = true; more;) {
            const std::string_view name = next_piece(group, ',', more);
            if (count < 4) names[count] = name;
            ++count;
        }
        if (count != 4)
            refuse(
                "自定义表“" + std::string(stem) + "”行应为禄、权、科、忌四颗星，实得 " + std::to_string(count) + " 项",
                stem);
        for (std::size_t k = 0; k < 4; ++k) {
            const std::string_view* star = nullptr;
            if (names[k].size() == core::SIHUA_NAME_BYTES) {
                const std::uint64_t key = core::sihua_name_key(names[k]);
                for (std::size_t i = 0; i < core::SIHUA_STARS.size(); ++i)
                    if (STAR_KEYS[i] == key) star = &core::SIHUA_STARS[i];
            }
            if (!star)
                refuse("自定义表“" + std::string(stem) + "”行中“" + std::string(names[k]) +
                           "”不是可化之星（可化之星为十四主星与左辅、右弼、文昌、文曲）",
                       stem, static_cast<int>(k));
            for (std::size_t j = 0; j < k; ++j)
                if (table[g][j].data() == star->data())
                    refuse("自定义表“" + std::string(stem) + "”行中“" + std::string(*star) + "”出现了两次", stem,
                           static_cast<int>(k), *star);
            table[g][k] = *star;  // the catalogue's own text, which lives as long as the program
        }
    }
    return table;
}

namespace {

std::optional<SihuaRefusal> refusal_of(std::string_view group) {
    try {
        read_custom_sihua_table(group);
    } catch (const SihuaRefusal& refusal) {
        return refusal;
    }
    return std::nullopt;
}

// The group's stem and four names, or nullopt when it has not that form.
std::optional<std::pair<std::string_view, std::array<std::string_view, 4>>> group_parts(std::string_view group) {
    bool named = false;
    const std::string_view stem = next_piece(group, ':', named);
    if (!named) return std::nullopt;
    std::array<std::string_view, 4> names;
    std::size_t count = 0;
    for (bool more = true; more; ++count) {
        const std::string_view name = next_piece(group, ',', more);
        if (count >= 4) return std::nullopt;
        names[count] = name;
    }
    if (count != 4) return std::nullopt;
    return std::pair{stem, names};
}

}  // namespace

std::vector<SihuaRowCheck> check_sihua_rows(std::string_view text) {
    std::string converted;
    std::string_view rest = with_ascii_separators(text, converted);
    std::vector<SihuaRowCheck> rows;
    for (bool more_groups = !rest.empty(); more_groups;) {
        const std::string_view group = next_piece(rest, ';', more_groups);
        SihuaRowCheck row;
        row.refusal = refusal_of(group);
        const auto parts = group_parts(group);
        if (parts) {
            row.stem = std::string(parts->first);
            for (std::size_t k = 0; k < 4; ++k) {
                for (const std::string_view star : core::SIHUA_STARS) {
                    std::array<std::string_view, 4> names = parts->second;
                    names[k] = star;
                    const std::string tried = row.stem + ":" + std::string(names[0]) + "," + std::string(names[1]) +
                                              "," + std::string(names[2]) + "," + std::string(names[3]);
                    if (auto refusal = refusal_of(tried))
                        row.refused_choices[k].emplace_back(star, std::move(*refusal));
                }
            }
        } else if (row.refusal) {
            row.stem = row.refusal->stem;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// A batch of births usually casts under one table or a few: the last few
// read on this thread are kept, so a custom table is read once, not once per
// chart. Star names typed in Traditional Chinese are read as Simplified
// (simplified_star_names), tried only once the text as typed was refused, so
// a table in Simplified costs nothing more; the first refusal stands when no
// name changes.
const SihuaSetting& read_sihua_setting(std::string_view text) {
    constexpr std::size_t KEPT = 4;
    thread_local std::array<std::optional<SihuaSetting>, KEPT> kept;
    thread_local std::size_t next = 0;  // the slot the next new table takes
    for (const auto& setting : kept)
        if (setting && setting->text == text) return *setting;
    core::SihuaTable table;
    if (const auto preset = rule_of_text<core::SihuaKind>(text)) {
        table = core::preset_sihua_table(*preset);
    } else {
        try {
            table = read_custom_sihua_table(text);
        } catch (const Error&) {
            std::optional<std::string> simplified;
            try {
                simplified = simplified_star_names(text);
            } catch (const ScriptUnavailable&) {
            }
            if (!simplified) throw;
            table = read_custom_sihua_table(*simplified);
        }
    }
    std::string name = core::sihua_table_name(table);
    auto& slot = kept[next];
    next = (next + 1) % KEPT;
    slot = SihuaSetting{std::string(text), table, std::move(name)};
    return *slot;
}

}  // namespace ziwei::app
