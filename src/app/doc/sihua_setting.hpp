// The `sihua` setting read from its parameter's text into the table of the
// four transformations a chart is cast with: a preset by its name
// (core::RuleTable<core::SihuaKind>), or a table of the user's own. The
// refusals, with their messages for the user, are all here.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "core/sihua_table.hpp"

namespace ziwei::app {

// A `sihua` setting read: the table and the name it is known by.
struct SihuaSetting {
    std::string text;  // as given
    core::SihuaTable table;
    std::string name;  // core::sihua_table_name of the table
};

// The table and name of a `sihua` setting: "quanshu", "zhongzhou", or a table
// of one's own as read_custom_sihua_table reads it, whose star names may also
// be typed in Traditional Chinese. The result is valid until this thread reads
// a few other settings.
const SihuaSetting& read_sihua_setting(std::string_view text);

// A refusal of a custom table with where it lies: the group's stem (as
// given; empty when the text is not of a table's form), the mark (0-3 for
// 禄 权 科 忌; -1 for the group as a whole) and, for a star named twice in
// one row, that star.
class SihuaRefusal : public Error {
public:
    SihuaRefusal(const std::string& message, std::string stem_, int mark_, std::string repeated_ = {})
        : Error(message), stem(std::move(stem_)), mark(mark_), repeated(std::move(repeated_)) {}
    std::string stem;
    int mark;
    std::string repeated;
};

// One group of a custom table read alone, as a grid of choices shows it: its
// stem, its refusal (none when the row is taken) and, for each of its four
// marks, the stars (of core::SIHUA_STARS) that in that mark's place would
// have the row refused, each with that refusal.
struct SihuaRowCheck {
    std::string stem;
    std::optional<SihuaRefusal> refusal;
    std::array<std::vector<std::pair<std::string_view, SihuaRefusal>>, 4> refused_choices;
};

// Each group of `text` (separated by ";" as read_custom_sihua_table reads
// them) read alone, in the order given. A group without a stem and four
// stars has no choices.
std::vector<SihuaRowCheck> check_sihua_rows(std::string_view text);

// A table of one to ten groups separated by ";", each a stem, ":" and the four
// stars of 禄 权 科 忌 separated by "," ("庚:太阳,武曲,天同,太阴;戊:贪狼,太阴,右弼,天机";
// the full-width "；" "：" "，" are read alike, blanks around a name are
// ignored). Stems not listed keep the quanshu row. Throws SihuaRefusal with
// the message for the user, naming the setting and what it takes: for text of
// another form, a stem that is not one, a stem listed twice, a row without
// exactly four stars, a star no table may name (core::SIHUA_STARS) or a star
// twice in one row.
core::SihuaTable read_custom_sihua_table(std::string_view text);

}  // namespace ziwei::app
