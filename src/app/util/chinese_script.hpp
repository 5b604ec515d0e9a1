// The program's texts in Traditional Chinese, for display only: the chart
// document, the stored rows and every JSON member stay Simplified. OpenCC's
// Simplified-to-Traditional conversion (Taiwan forms) does the work; the few
// terms of this field it writes otherwise than chart books (data/
// zh-hant-overrides.tsv) are put right first. The other way round, text a
// user typed in Traditional is read as Simplified for search and parsing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/util/params.hpp"
#include "base/error.hpp"

namespace ziwei::app {

enum class Script { simplified, traditional };

// OpenCC or its data could not be loaded: "繁体中文转换不可用：…".
class ScriptUnavailable : public Error {
public:
    using Error::Error;
};

// "zh-Hans" or "zh-Hant"; nullopt for anything else.
std::optional<Script> script_of_lang(std::string_view lang) noexcept;
const char* lang_of_script(Script script) noexcept;

// The `lang` parameter: absent for simplified; throws ziwei::Error
// "界面语言（lang）不正确：{lang}（应为 zh-Hans 或 zh-Hant）" for another value.
Script read_lang_param(const ParamMap& params);

// `text` for a reader of `script`: unchanged for simplified, else
// to_traditional. Words the user typed (a name) are listed in `typed` and
// stay as they were typed wherever they stand alone between ASCII.
std::string for_script(std::string_view text, Script script, const std::vector<std::string>& typed = {});

// A message for the user in `script`, or as it is when the conversion is
// not to be had. Never throws.
std::string message_for_script(std::string_view message, Script script) noexcept;

// Simplified to Traditional. The text is converted in runs of non-ASCII
// characters (ASCII passes through as it is), each run once per process,
// so the same words cost a look-up after the first time. Throws
// ScriptUnavailable when OpenCC or its data cannot be loaded. Safe from any
// thread.
std::string to_traditional(std::string_view text);

// Traditional (or mixed) to Simplified, for input typed in either script.
// Simplified text comes back unchanged. Throws as to_traditional.
std::string to_simplified(std::string_view text);

// One line of the override list: the Simplified term and its Traditional
// form in chart books.
struct ScriptOverride {
    std::string simplified;
    std::string traditional;
};
const std::vector<ScriptOverride>& traditional_overrides();

// OpenCC's own conversion, without the overrides (to check that each
// override is still needed).
std::string opencc_traditional(std::string_view text);

namespace detail {

// The bytes the conversions keep of the runs they converted whole (both
// directions): at most 8 MiB, and no run longer than 256 bytes. For tests.
std::size_t remembered_run_bytes();

}  // namespace detail

}  // namespace ziwei::app
