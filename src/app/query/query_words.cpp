/*
 * Holds the vocabulary of the query language and splits text into tokens with it. The word tables
 * are built once, on first use, from the core name lists, and tokenize() takes the longest entry
 * at each position, so words need no blanks between them. word_text() and words_of() read the same
 * table in the other direction. The order of entries therefore matters: the first spelling of a
 * meaning is the one printed, and the first meaning of a text is the one read. The remaining
 * functions measure how close a typed word is to a known one, for use in refusals.
 */
#include "app/query/query_words.hpp"

#include <algorithm>
#include <array>

#include "app/query/query.hpp"
#include "app/util/text.hpp"
#include "base/utf8.hpp"
#include "core/constants.hpp"
#include "core/stars/brightness.hpp"
#include "core/stars/catalog.hpp"
#include "core/yunxian.hpp"

namespace ziwei::app::query {

namespace {

// `text` is a view, so it must point at storage that lasts as long as the table. What `value`
// means depends on `word`: an index into a name list, a 化 kind, a layer, or 0 for keywords.
struct Entry {
    std::string_view text;
    Word word;
    int value;
};

// This list and the next share one index, 禄 0, 权 1, 科 2, 忌 3, so 化忌, 飞忌 and 忌 all carry 3.
constexpr std::array<std::string_view, 4> HUA_WORDS = {"化禄", "化权", "化科", "化忌"};
constexpr std::array<std::string_view, 4> FLY_WORDS = {"飞禄", "飞权", "飞科", "飞忌"};
constexpr std::array<std::string_view, 4> LAYER_WORDS = {"大限", "小限", "流年", "流月"};

}  // namespace

// A star's position here is the value of its token and the index star_slot() expects.
const std::vector<StarWord>& star_words() {
    static const std::vector<StarWord> words = [] {
        std::vector<StarWord> v;
        v.reserve(core::stars::STARS.size() + 1 + 3 * core::MOVING_STAR_COUNT);
        for (const auto& star : core::stars::STARS) v.push_back({star.name, star.group == core::stars::Group::major});
        v.push_back({"截空"});
        // The index restarts at 0 for each layer; together with the layer it identifies a moving
        // star in star_slot().
        const auto moving = [&](const auto& names, Layer layer) {
            for (std::size_t i = 0; i < names.size(); ++i) v.push_back({names[i], false, layer, static_cast<int>(i)});
        };
        moving(core::DAXIAN_STAR_NAMES, Layer::decade);
        moving(core::LIUNIAN_STAR_NAMES, Layer::year);
        moving(core::LIUYUE_STAR_NAMES, Layer::month);
        return v;
    }();
    return words;
}

namespace {

const std::vector<Entry>& vocabulary() {
    static const std::vector<Entry> entries = [] {
        std::vector<Entry> v;
        v.reserve(200);
        for (int i = 0; i < 12; ++i) v.push_back({core::PALACE_NAMES[static_cast<std::size_t>(i)], Word::palace, i});
        // The board writes 命宫 with 宫 and the others without it; a
        // practitioner writes 夫妻宫 as often as 夫妻.
        static const std::array<std::string, 12> with_gong = [] {
            std::array<std::string, 12> out;
            for (std::size_t i = 1; i < 12; ++i) out[i] = std::string(core::PALACE_NAMES[i]) + "宫";
            return out;
        }();
        // The views point into with_gong, which is static for that reason. The loop starts at 1
        // because the first name already ends in 宫, and these entries follow the plain names so
        // that the plain ones are printed.
        for (int i = 1; i < 12; ++i) v.push_back({with_gong[static_cast<std::size_t>(i)], Word::palace, i});
        v.push_back({"身宫", Word::body, 0});
        for (int i = 0; i < 12; ++i) v.push_back({core::DI_ZHI[static_cast<std::size_t>(i)], Word::branch, i});
        for (int i = 0; i < 10; ++i) v.push_back({core::TIAN_GAN[static_cast<std::size_t>(i)], Word::stem, i});
        for (std::size_t i = 0; i < star_words().size(); ++i)
            v.push_back({star_words()[i].name, Word::star, static_cast<int>(i)});
        for (std::size_t i = 0; i < core::stars::GRADES.size(); ++i)
            v.push_back({core::stars::GRADES[i], Word::grade, static_cast<int>(i)});
        for (int k = 0; k < 4; ++k) {
            const auto ku = static_cast<std::size_t>(k);
            v.push_back({HUA_WORDS[ku], Word::hua, k});
            v.push_back({FLY_WORDS[ku], Word::fly, k});
            // Drops 化, which is three bytes in UTF-8, and leaves 禄, 权, 科 or 忌.
            v.push_back({HUA_WORDS[ku].substr(3), Word::bare_hua, k});
            // Values start at 1, from 大限 1 to 流月 4, and the parsers cast them straight to Layer.
            v.push_back({LAYER_WORDS[ku], Word::layer, k + 1});
        }
        // 三方四正 needs its own entry, or it would split into two scope words. Longer synonyms stand
        // after the short ones, so 四正 and 对 are what gets printed.
        const std::array<Entry, 23> keywords = {
            {{"有", Word::has, 0},         {"有一", Word::has_one, 0},     {"无", Word::has_none, 0},
             {"空", Word::empty, 0},       {"全空", Word::all_empty, 0},   {"在", Word::at, 0},
             {"三方", Word::sanfang, 0},   {"四正", Word::sizheng, 0},     {"三方四正", Word::sizheng, 0},
             {"夹", Word::flank, 0},       {"对", Word::opposite, 0},      {"对宫", Word::opposite, 0},
             {"暗合", Word::liuhe, 0},     {"入", Word::into, 0},          {"自化", Word::self_hua, 0},
             {"同宫", Word::together, 0},  {"年干", Word::year_stem, 0},   {"年支", Word::year_branch, 0},
             {"昼生", Word::day_birth, 0}, {"夜生", Word::night_birth, 0}, {"且", Word::and_, 0},
             {"或", Word::or_, 0},         {"非", Word::not_, 0}}};
        v.insert(v.end(), keywords.begin(), keywords.end());
        return v;
    }();
    return entries;
}

// A character that ends a word: a blank, a comma or a parenthesis.
enum class Stop { none, blank, comma, open, close };

Stop stop_of(char32_t c) {
    if (c == U',' || c == U'，' || c == U'、') return Stop::comma;
    if (c == U'(' || c == U'（') return Stop::open;
    if (c == U')' || c == U'）') return Stop::close;
    if (is_unicode_space(c)) return Stop::blank;
    return Stop::none;
}

// The longest vocabulary word at the start of `rest`, or nullptr.
const Entry* longest_at(std::string_view rest) {
    // Lengths are in bytes, which ranks prefixes of one text correctly: 有一 with 6 bytes beats 有
    // with 3. On equal length the earlier entry stays.
    const Entry* best = nullptr;
    for (const Entry& e : vocabulary())
        if (rest.starts_with(e.text) && (!best || e.text.size() > best->text.size())) best = &e;
    return best;
}

// Gives one element per character, so that distances and lengths count characters and not UTF-8
// bytes.
std::vector<char32_t> code_points(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const base::Utf8Step step = base::decode_utf8(s, i);
        out.push_back(step.code_point);
        i += step.length;
    }
    return out;
}

// Levenshtein distance with a single row: before step i, row[j] is the distance from the first i -
// 1 characters of `a` to the first j of `b`.
std::size_t edit_distance(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old value must be saved before it is overwritten, as it is the diagonal for the
            // next column.
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

}  // namespace

std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> out;
    int pos = 0;
    std::size_t i = 0;
    // Points into `out`, where a push_back can move the elements. It is therefore cleared before
    // any other token is pushed and set again after its own.
    Token* unknown = nullptr;  // the unknown token being extended, if any
    while (i < text.size()) {
        const base::Utf8Step step = base::decode_utf8(text, i);
        const Stop stop = stop_of(step.code_point);
        if (stop != Stop::none) {
            // A blank also ends an unknown run, so two unknown words with a blank between them are
            // refused one at a time.
            unknown = nullptr;
            if (stop != Stop::blank) {
                const Word w = stop == Stop::comma ? Word::comma : stop == Stop::open ? Word::open : Word::close;
                out.push_back({w, 0, pos, i, i + step.length, text.substr(i, step.length)});
            }
            i += step.length;
            ++pos;
            continue;
        }
        // Tried at every position, so a known word ends an unknown run even with no blank before
        // it.
        if (const Entry* e = longest_at(text.substr(i))) {
            unknown = nullptr;
            out.push_back({e->word, e->value, pos, i, i + e->text.size(), text.substr(i, e->text.size())});
            // `pos` counts characters while `i` counts bytes: 命宫 moves them by 2 and 6.
            pos += static_cast<int>(code_points(e->text).size());
            i += e->text.size();
            continue;
        }
        // No word starts here: the unknown text runs on to where one does.
        if (!unknown) {
            out.push_back({Word::unknown, 0, pos, i, i, {}});
            unknown = &out.back();
        }
        unknown->end = i + step.length;
        unknown->text = text.substr(unknown->begin, unknown->end - unknown->begin);
        i += step.length;
        ++pos;
    }
    // Both parsers depend on this closing token to look ahead without a bounds check.
    out.push_back({Word::end, 0, pos, text.size(), text.size(), {}});
    return out;
}

std::string_view word_text(Word word, int value) {
    // The first match wins, which makes the table's order decide the canonical spelling. The
    // result is empty if nothing matches.
    for (const Entry& e : vocabulary())
        if (e.word == word && e.value == value) return e.text;
    return {};
}

std::vector<std::string_view> words_of(Word word) {
    std::vector<std::string_view> out;
    for (const Entry& e : vocabulary())
        if (e.word == word) out.push_back(e.text);
    return out;
}

std::string_view closest_word(std::string_view typed, const std::vector<std::string_view>& candidates) {
    const std::vector<char32_t> t = code_points(typed);
    std::string_view best;
    std::size_t best_d = 0;
    for (std::string_view c : candidates) {
        const std::vector<char32_t> cc = code_points(c);
        const std::size_t d = edit_distance(t, cc);
        // Accepts a distance of at most half the longer word. One wrong character in two passes,
        // since 2 > 2 is false, but a single wrong character does not, since 2 > 1.
        if (d * 2 > std::max(t.size(), cc.size())) continue;
        // Only a strictly smaller distance replaces the best, so the earlier candidate wins a tie.
        // An empty `best` means none has passed yet.
        if (best.empty() || d < best_d) {
            best = c;
            best_d = d;
        }
    }
    return best;
}

std::string unknown_word_message(std::string_view noun, std::string_view typed,
                                 const std::vector<std::string_view>& candidates) {
    // With 夫妾 typed for 夫妻 the message ends in （是不是“夫妻”？）. With no candidates, or none close
    // enough, that part is left out.
    std::string m = "不认识的" + std::string(noun) + "“" + std::string(typed) + "”";
    const std::string_view close = closest_word(typed, candidates);
    if (!close.empty()) m += "（是不是“" + std::string(close) + "”？）";
    return m;
}

}  // namespace ziwei::app::query
