// The `sihua` setting read from its parameter's text into the table of the
// four transformations a chart is cast with: a preset by its name
// (core::RuleTable<core::SihuaKind>), or a table of the user's own. The
// refusals, with their messages for the user, are all here.
#pragma once

#include <string>
#include <string_view>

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

// A table of one to ten groups separated by ";", each a stem, ":" and the four
// stars of 禄 权 科 忌 separated by "," ("庚:太阳,武曲,天同,太阴;戊:贪狼,太阴,右弼,天机";
// the full-width "；" "：" "，" are read alike, blanks around a name are
// ignored). Stems not listed keep the quanshu row. Throws ziwei::Error with
// the message for the user, naming the setting and what it takes: for text of
// another form, a stem that is not one, a stem listed twice, a row without
// exactly four stars, a star no table may name (core::SIHUA_STARS) or a star
// twice in one row.
core::SihuaTable read_custom_sihua_table(std::string_view text);

}  // namespace ziwei::app
