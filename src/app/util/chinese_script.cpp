#include "app/util/chinese_script.hpp"

#include <opencc.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "app/util/text.hpp"
#include "core/error.hpp"

namespace ziwei::app {

namespace {

// The override list, built in from data/zh-hant-overrides.tsv.
constexpr std::string_view OVERRIDES_TSV =
#include "zh_hant_overrides.inc"
    ;

// Past this many remembered runs the memory starts again: names and notes
// are not converted, so the runs are the program's own words and this is
// only a guard.
constexpr std::size_t CACHE_LIMIT = 100000;

std::vector<ScriptOverride> parse_overrides() {
    std::vector<ScriptOverride> out;
    std::size_t pos = 0;
    while (pos < OVERRIDES_TSV.size()) {
        std::size_t end = OVERRIDES_TSV.find('\n', pos);
        if (end == std::string_view::npos) end = OVERRIDES_TSV.size();
        std::string_view line = OVERRIDES_TSV.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty() || line.front() == '#') continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        out.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
    }
    return out;
}

// One OpenCC configuration, opened on first use, with the runs it has
// converted.
class Converter {
public:
    explicit Converter(const char* config) : config_(config) {}
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() {
        if (handle_ != nullptr && handle_ != reinterpret_cast<opencc_t>(-1)) opencc_close(handle_);
    }

    // OpenCC's conversion of one piece of valid UTF-8, not remembered.
    std::string raw(std::string_view text) {
        std::lock_guard lock(convert_mutex_);
        open();
        if (text.empty()) return {};
        char* converted = opencc_convert_utf8(handle_, text.data(), text.size());
        if (converted == nullptr) throw ScriptUnavailable(std::string("繁体中文转换不可用：") + opencc_error());
        std::string out(converted);
        opencc_convert_utf8_free(converted);
        return out;
    }

    // A run, from memory or converted by `convert` and remembered.
    template <class Convert>
    std::string run(std::string_view text, Convert&& convert) {
        {
            std::shared_lock lock(cache_mutex_);
            auto it = cache_.find(std::string(text));
            if (it != cache_.end()) return it->second;
        }
        std::string out = convert(text);
        std::unique_lock lock(cache_mutex_);
        if (cache_.size() >= CACHE_LIMIT) cache_.clear();
        cache_.emplace(std::string(text), out);
        return out;
    }

private:
    void open() {
        if (handle_ != nullptr) {
            if (handle_ == reinterpret_cast<opencc_t>(-1)) throw ScriptUnavailable("繁体中文转换不可用：" + failure_);
            return;
        }
        handle_ = opencc_open(config_);
        if (handle_ == reinterpret_cast<opencc_t>(-1)) {
            const char* why = opencc_error();
            failure_ = std::string("无法载入 OpenCC 的 ") + config_ + "（" + (why ? why : "") + "）";
            throw ScriptUnavailable("繁体中文转换不可用：" + failure_);
        }
    }

    const char* config_;
    opencc_t handle_ = nullptr;
    std::string failure_;
    std::mutex convert_mutex_;
    std::shared_mutex cache_mutex_;
    std::unordered_map<std::string, std::string> cache_;
};

Converter& to_traditional_converter() {
    static Converter converter("s2tw.json");
    return converter;
}

Converter& to_simplified_converter() {
    static Converter converter("t2s.json");
    return converter;
}

// The overrides, longest term first, so 台辅 wins over a shorter term.
const std::vector<ScriptOverride>& overrides_longest_first() {
    static const std::vector<ScriptOverride> sorted = [] {
        std::vector<ScriptOverride> list = traditional_overrides();
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return a.simplified.size() > b.simplified.size(); });
        return list;
    }();
    return sorted;
}

// One run to Traditional: the override terms put in as the books write
// them, the pieces between converted by OpenCC.
std::string run_to_traditional(std::string_view run) {
    Converter& converter = to_traditional_converter();
    const auto& terms = overrides_longest_first();
    std::string out;
    std::size_t piece = 0;
    std::size_t i = 0;
    while (i < run.size()) {
        const ScriptOverride* hit = nullptr;
        for (const auto& term : terms) {
            if (run.substr(i, term.simplified.size()) == term.simplified) {
                hit = &term;
                break;
            }
        }
        if (hit == nullptr) {
            const std::size_t len = utf8_sequence_length(run, i);
            i += len == 0 ? 1 : len;
            continue;
        }
        out += converter.raw(run.substr(piece, i - piece));
        out += hit->traditional;
        i += hit->simplified.size();
        piece = i;
    }
    out += converter.raw(run.substr(piece));
    return out;
}

// `text` with each run of non-ASCII bytes replaced by `convert_run` of it.
template <class ConvertRun>
std::string by_runs(std::string_view text, ConvertRun&& convert_run) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const bool ascii = static_cast<unsigned char>(text[i]) < 0x80;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) < 0x80) == ascii) ++i;
        if (ascii) {
            out.append(text.substr(start, i - start));
        } else {
            out += convert_run(text.substr(start, i - start));
        }
    }
    return out;
}

}  // namespace

std::optional<Script> script_of_lang(std::string_view lang) noexcept {
    if (lang == "zh-Hans") return Script::simplified;
    if (lang == "zh-Hant") return Script::traditional;
    return std::nullopt;
}

const char* lang_of_script(Script script) noexcept {
    return script == Script::traditional ? "zh-Hant" : "zh-Hans";
}

Script read_lang_param(const ParamMap& params) {
    const std::string lang = pick(params, "lang", "zh-Hans");
    const auto script = script_of_lang(lang);
    if (!script) throw Error("界面语言（lang）不正确：" + lang + "（应为 zh-Hans 或 zh-Hant）");
    return *script;
}

std::string for_script(std::string_view text, Script script, const std::vector<std::string>& typed) {
    if (script == Script::simplified) return std::string(text);
    if (typed.empty()) return to_traditional(text);
    // The runs of the typed words, kept as they are.
    std::vector<std::string> kept;
    for (const auto& word : typed) {
        const std::string valid = to_valid_utf8(word);
        by_runs(valid, [&](std::string_view run) {
            kept.emplace_back(run);
            return std::string();
        });
    }
    const std::string valid = to_valid_utf8(text);
    Converter& converter = to_traditional_converter();
    return by_runs(valid, [&](std::string_view run) {
        if (std::find(kept.begin(), kept.end(), run) != kept.end()) return std::string(run);
        return converter.run(run, run_to_traditional);
    });
}

std::string message_for_script(std::string_view message, Script script) noexcept {
    try {
        return for_script(message, script);
    } catch (...) {
        try {
            return std::string(message);
        } catch (...) {
            return {};
        }
    }
}

std::string to_traditional(std::string_view text) {
    const std::string valid = to_valid_utf8(text);
    Converter& converter = to_traditional_converter();
    return by_runs(valid, [&](std::string_view run) { return converter.run(run, run_to_traditional); });
}

std::string to_simplified(std::string_view text) {
    const std::string valid = to_valid_utf8(text);
    Converter& converter = to_simplified_converter();
    return by_runs(valid, [&](std::string_view run) {
        return converter.run(run, [&](std::string_view r) { return converter.raw(r); });
    });
}

const std::vector<ScriptOverride>& traditional_overrides() {
    static const std::vector<ScriptOverride> list = parse_overrides();
    return list;
}

std::string opencc_traditional(std::string_view text) {
    return to_traditional_converter().raw(to_valid_utf8(text));
}

}  // namespace ziwei::app
