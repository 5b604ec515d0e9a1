#include "app/util/chinese_script.hpp"

#include <opencc/Config.hpp>
#include <opencc/Conversion.hpp>
#include <opencc/ConversionChain.hpp>
#include <opencc/Converter.hpp>
#include <opencc/DictGroup.hpp>
#include <opencc/Lexicon.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "app/util/text.hpp"

namespace ziwei::app {

namespace {

// The override list, built in from data/zh-hant-overrides.tsv.
constexpr std::string_view OVERRIDES_TSV =
#include "app/util/zh_hant_overrides.inc"  // generated from data/zh-hant-overrides.tsv
    ;

// Past this many remembered runs no more are kept: names and notes are not
// converted, so the runs are the program's own words and this is only a
// guard.
constexpr std::size_t CACHE_LIMIT = 100000;
// Nor are runs longer than this (bytes) or past this many bytes in all: a
// text of the user's own that reaches the conversion must not stay for ever.
constexpr std::size_t MAX_KEPT_RUN_BYTES = 256;
constexpr std::size_t CACHE_BYTES = std::size_t{8} << 20;

constexpr char32_t BMP = 0x10000;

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

// The code point of the well-formed sequence at s[i] (length `len`).
char32_t decode(std::string_view s, std::size_t i, std::size_t len) noexcept {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    switch (len) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        case 3: return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        default: return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    }
}

void encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The one code point of `text`, or 0 when it holds none or several.
char32_t single_code_point(std::string_view text) noexcept {
    const std::size_t len = utf8_sequence_length(text, 0);
    return len != 0 && len == text.size() ? decode(text, 0, len) : 0;
}

// One OpenCC configuration, opened on first use.
class OpenccConverter {
public:
    explicit OpenccConverter(const char* config) : config_(config) {}

    // OpenCC's conversion of valid UTF-8. Safe from any thread.
    std::string convert(std::string_view text) {
        if (text.empty()) return {};
        const opencc::Converter& c = converter();
        std::lock_guard lock(convert_mutex_);
        try {
            return c.Convert(std::string(text));
        } catch (const std::exception& e) {
            throw ScriptUnavailable(std::string("繁体中文转换不可用：") + e.what());
        }
    }

    const opencc::Converter& converter() {
        std::call_once(open_once_, [this] {
            try {
                opencc::Config config;
                converter_ = config.NewFromFile(config_);
            } catch (const std::exception& e) {
                failure_ = std::string("无法载入 OpenCC 的 ") + config_ + "（" + e.what() + "）";
            }
        });
        if (!converter_) throw ScriptUnavailable("繁体中文转换不可用：" + failure_);
        return *converter_;
    }

private:
    const char* config_;
    std::once_flag open_once_;
    opencc::ConverterPtr converter_;
    std::string failure_;
    std::mutex convert_mutex_;
};

// Runs once converted, by their text, for every thread. Entries are never
// taken out (past the limit a run is converted each time), so a reference to
// one stays good after the lock is let go.
class RunMemory {
public:
    template <class Convert>
    const std::string& get(std::string_view run, Convert&& convert) {
        {
            std::shared_lock lock(mutex_);
            if (auto it = runs_.find(run); it != runs_.end()) return it->second;
        }
        std::string converted = convert(run);
        std::unique_lock lock(mutex_);
        const std::size_t bytes = run.size() + converted.size();
        if (runs_.size() >= CACHE_LIMIT || run.size() > MAX_KEPT_RUN_BYTES || bytes_ + bytes > CACHE_BYTES) {
            thread_local std::string beyond;
            beyond = std::move(converted);
            return beyond;
        }
        const auto [it, added] = runs_.emplace(std::string(run), std::move(converted));
        if (added) bytes_ += bytes;
        return it->second;
    }

    // The bytes of the runs kept and of their conversions.
    std::size_t bytes() {
        std::shared_lock lock(mutex_);
        return bytes_;
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::shared_mutex mutex_;
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> runs_;
    std::size_t bytes_ = 0;
};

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

// Simplified to Traditional. Most characters have one Traditional form
// whatever stands around them; those are converted one by one from a
// table filled as they are met. A run holding a character whose form
// depends on its neighbours (one that some phrase of OpenCC's dictionaries
// converts otherwise than alone) or that starts an override term goes
// through OpenCC whole, and is remembered.
class ToTraditional {
public:
    std::string convert_raw(std::string_view text) { return opencc_.convert(text); }

    // `text` in Traditional, the runs of non-ASCII characters listed in
    // `kept` left as they are; nullopt when `text` is not valid UTF-8.
    std::optional<std::string> convert(std::string_view text, const std::vector<std::string>& kept) {
        prepare();
        // The text is copied, then each Chinese character rewritten in
        // place: the characters and their forms are all three bytes long. A
        // run that must go through OpenCC whole is spliced in afterwards.
        std::string out(text);
        std::string spliced;
        std::size_t spliced_to = 0;
        char* p = out.data();
        const std::size_t n = out.size();
        std::size_t i = 0;
        while (i < n) {
            while (i + 8 <= n) {
                std::uint64_t word;
                std::memcpy(&word, p + i, 8);
                if (word & 0x8080808080808080ull) break;
                i += 8;
            }
            while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
            if (i == n) break;
            const std::size_t run_start = i;
            bool go_whole = false;
            while (i < n && static_cast<unsigned char>(p[i]) >= 0x80) {
                const auto lead = static_cast<unsigned char>(p[i]);
                const std::size_t len = (lead & 0xF0) == 0xE0 ? three_byte_length(p, i, n) : 0;
                if (len == 0) {  // another length, or not well formed
                    const std::size_t other = utf8_sequence_length(text, i);
                    if (other == 0) return std::nullopt;
                    go_whole |= other == 4;  // beyond the table
                    i += other;
                    continue;
                }
                const char32_t c = ((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(p[i + 1]) & 0x3Fu) << 6) |
                                   (static_cast<unsigned char>(p[i + 2]) & 0x3Fu);
                if (c < lowest_key_) {  // lines, signs and punctuation: no dictionary names them
                    i += 3;
                    continue;
                }
                const char16_t form = alone(c);
                if (form == WHOLE) {
                    go_whole = true;
                } else if (form != c) {
                    p[i] = static_cast<char>(0xE0 | (form >> 12));
                    p[i + 1] = static_cast<char>(0x80 | ((form >> 6) & 0x3F));
                    p[i + 2] = static_cast<char>(0x80 | (form & 0x3F));
                }
                i += 3;
            }
            const std::string_view run = text.substr(run_start, i - run_start);
            if (std::find(kept.begin(), kept.end(), run) != kept.end()) {
                std::memcpy(p + run_start, run.data(), run.size());
            } else if (go_whole) {
                spliced.append(out, spliced_to, run_start - spliced_to);
                spliced += whole_.get(run, [this](std::string_view r) { return whole_run(r); });
                spliced_to = i;
            }
        }
        if (spliced_to == 0) return out;
        spliced.append(out, spliced_to, std::string::npos);
        return spliced;
    }

private:
    // Reads which characters depend on their neighbours, once.
    void prepare() {
        std::call_once(prepared_, [this] {
            const opencc::Converter& converter = opencc_.converter();
            const auto conversions = converter.GetConversionChain()->GetConversions();
            first_dict_ = conversions.front()->GetDict();
            for (const auto& term : overrides_longest_first()) {
                const std::size_t len = utf8_sequence_length(term.simplified, 0);
                if (len) mark(decode(term.simplified, 0, len));
            }
            // The first conversion of the chain holds the phrases; a later
            // one (the Taiwan variants) only replaces characters, which the
            // table follows as it asks OpenCC for each character alone.
            for (const auto& conversion : conversions) {
                std::list<opencc::DictPtr> dicts;
                if (auto group = std::dynamic_pointer_cast<opencc::DictGroup>(conversion->GetDict()))
                    dicts = group->GetDicts();
                else dicts.push_back(conversion->GetDict());
                const bool first = conversion == conversions.front();
                for (const auto& dict : dicts) {
                    for (const auto& entry : *dict->GetLexicon()) {
                        const std::string key = entry->Key();
                        const std::size_t len = utf8_sequence_length(key, 0);
                        if (len) lowest_key_ = std::min(lowest_key_, decode(key, 0, len));
                        if (single_code_point(key)) continue;
                        if (!first) {  // a phrase later in the chain: its characters go whole
                            mark_all(key);
                            continue;
                        }
                        mark_differing(key, entry->GetDefault());
                    }
                }
            }
        });
    }

    void mark(char32_t c) {
        if (c < BMP) table_[c].store(WHOLE, std::memory_order_relaxed);
    }

    void mark_all(std::string_view key) {
        for (std::size_t i = 0; i < key.size();) {
            const std::size_t len = utf8_sequence_length(key, i);
            if (!len) return;
            mark(decode(key, i, len));
            i += len;
        }
    }

    // Marks each character of a phrase that the phrase converts otherwise
    // than the character alone (all of them when the lengths differ).
    void mark_differing(std::string_view key, std::string_view value) {
        std::vector<char32_t> k, v;
        for (auto [text, out] : {std::pair{key, &k}, std::pair{value, &v}}) {
            for (std::size_t i = 0; i < text.size();) {
                const std::size_t len = utf8_sequence_length(text, i);
                if (!len) return mark_all(key);
                out->push_back(decode(text, i, len));
                i += len;
            }
        }
        if (k.size() != v.size()) return mark_all(key);
        // The value is before the later conversions of the chain; the
        // character alone is compared at the same stage.
        for (std::size_t i = 0; i < k.size(); ++i)
            if (k[i] < BMP && table_[k[i]].load(std::memory_order_relaxed) != WHOLE && v[i] != first_stage(k[i]))
                mark(k[i]);
    }

    // A character's form from the first conversion's own dictionaries
    // (while the phrases are read, on one thread).
    char32_t first_stage(char32_t c) {
        auto [it, added] = first_stage_.try_emplace(c, c);
        if (added) {
            std::string text;
            encode(c, text);
            const auto match = first_dict_->Match(text);
            if (!match.IsNull()) it->second = single_code_point(match.Get()->GetDefault());
        }
        return it->second;
    }

    // 3 when p[i] starts a well-formed three-byte sequence, else 0.
    static std::size_t three_byte_length(const char* p, std::size_t i, std::size_t n) noexcept {
        if (i + 2 >= n) return 0;
        const auto b1 = static_cast<unsigned char>(p[i + 1]);
        const auto b2 = static_cast<unsigned char>(p[i + 2]);
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
        const auto lead = static_cast<unsigned char>(p[i]);
        if (lead == 0xE0 && b1 < 0xA0) return 0;   // overlong
        if (lead == 0xED && b1 >= 0xA0) return 0;  // surrogate
        return 3;
    }

    // A three-byte character's form alone (WHOLE for one that depends on
    // its neighbours or whose form is not one three-byte character), from
    // the table or from OpenCC once.
    char16_t alone(char32_t c) {
        char16_t known = table_[c].load(std::memory_order_relaxed);
        if (known) return known;
        std::string text;
        encode(c, text);
        const char32_t form = single_code_point(opencc_.convert(text));
        known = form < 0x800 || form >= BMP || form == WHOLE ? WHOLE : static_cast<char16_t>(form);
        table_[c].store(known, std::memory_order_relaxed);
        return known;
    }

    // One run through OpenCC, the override terms put in as the books write them.
    std::string whole_run(std::string_view run) {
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
            out += opencc_.convert(run.substr(piece, i - piece));
            out += hit->traditional;
            i += hit->simplified.size();
            piece = i;
        }
        out += opencc_.convert(run.substr(piece));
        return out;
    }

    // In the table: the character's run goes through OpenCC whole (U+FFFF
    // is no character).
    static constexpr char16_t WHOLE = 0xFFFF;

    OpenccConverter opencc_{"s2tw.json"};
    std::once_flag prepared_;
    char32_t lowest_key_ = BMP;  // the lowest first character of any key of the chain
    opencc::DictPtr first_dict_;
    std::unordered_map<char32_t, char32_t> first_stage_;
    std::unique_ptr<std::atomic<char16_t>[]> table_ { new std::atomic<char16_t>[ BMP ]() };
    RunMemory whole_;  // the runs that go through OpenCC whole

public:
    RunMemory& memory() { return whole_; }
};

ToTraditional& to_traditional_converter() {
    static ToTraditional converter;
    return converter;
}

OpenccConverter& to_simplified_converter() {
    static OpenccConverter converter("t2s.json");
    return converter;
}

RunMemory& to_simplified_memory() {
    static RunMemory memory;
    return memory;
}

// Calls `run` for each run of non-ASCII bytes of valid UTF-8 `text` and
// `ascii` for the bytes between, in order.
template <class Ascii, class Run>
void for_each_run(std::string_view text, Ascii&& ascii, Run&& run) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const bool is_ascii = static_cast<unsigned char>(text[i]) < 0x80;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) < 0x80) == is_ascii) ++i;
        if (is_ascii) ascii(text.substr(start, i - start));
        else run(text.substr(start, i - start));
    }
}

}  // namespace

std::optional<Script> script_of_lang(std::string_view lang) noexcept {
    if (lang == "zh-Hans") return Script::simplified;
    if (lang == "zh-Hant") return Script::traditional;
    return std::nullopt;
}

const char* lang_of_script(Script script) noexcept { return script == Script::traditional ? "zh-Hant" : "zh-Hans"; }

Script read_lang_param(const ParamMap& params) {
    const std::string lang = pick(params, "lang", "zh-Hans");
    const auto script = script_of_lang(lang);
    if (!script) throw Error("界面语言（lang）不正确：" + shown_value(lang) + "（应为 zh-Hans 或 zh-Hant）");
    return *script;
}

std::string for_script(std::string_view text, Script script, const std::vector<std::string>& typed) {
    if (script == Script::simplified) return std::string(text);
    // The runs of the typed words, kept as they are.
    std::vector<std::string> kept;
    for (const auto& word : typed) {
        const std::string valid = to_valid_utf8(word);
        for_each_run(
            valid, [](std::string_view) {}, [&](std::string_view run) { kept.emplace_back(run); });
    }
    ToTraditional& converter = to_traditional_converter();
    if (auto out = converter.convert(text, kept)) return std::move(*out);
    return std::move(*converter.convert(to_valid_utf8(text), kept));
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

std::string to_traditional(std::string_view text) { return for_script(text, Script::traditional); }

std::string to_simplified(std::string_view text) {
    const std::string valid = to_valid_utf8(text);
    OpenccConverter& converter = to_simplified_converter();
    RunMemory& memory = to_simplified_memory();
    std::string out;
    for_each_run(
        valid, [&](std::string_view ascii) { out.append(ascii); },
        [&](std::string_view run) {
            out += memory.get(run, [&](std::string_view r) { return converter.convert(r); });
        });
    return out;
}

const std::vector<ScriptOverride>& traditional_overrides() {
    static const std::vector<ScriptOverride> list = parse_overrides();
    return list;
}

std::string opencc_traditional(std::string_view text) {
    return to_traditional_converter().convert_raw(to_valid_utf8(text));
}

namespace detail {

std::size_t remembered_run_bytes() {
    return to_traditional_converter().memory().bytes() + to_simplified_memory().bytes();
}

}  // namespace detail

}  // namespace ziwei::app
