// The words of the query language and the cutting of a query text into
// them. A word is one of the language's vocabulary (palace, branch, stem,
// star, grade, transformation and keyword), found by the longest match, so
// a query reads the same with or without blanks between its words; blanks,
// commas (, ， 、) and parentheses separate words too. Text that is no word
// becomes an `unknown` token, which the parser refuses with the word it
// expected there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/query/query.hpp"

namespace ziwei::app::query {

// The star names the language knows, in the order of the `star` word's
// value: the engine's stars (core::stars::STARS, in its order); 截空, which
// the 中州 star set places and this program's charts never hold, so that a
// list naming it reads (and never finds it); then the moving stars of the
// decade, the year and the month (运魁 … 运喜, 流魁 … 流喜, 月魁 … 月喜),
// which stand where the layers at the query's moment put them.
struct StarWord {
    std::string_view name;
    bool major = false;
    Layer moving = Layer::natal;  // the layer of a moving star; natal for the others
    int moving_index = -1;        // its place in the layer's moving stars
};
const std::vector<StarWord>& star_words();

enum class Word : std::uint8_t {
    palace,    // value: palace index 0-11
    body,      // 身宫
    branch,    // value: branch index
    stem,      // value: stem index
    star,      // value: index in star_words()
    grade,     // value: index in core::stars::GRADES
    hua,       // 化禄 …: value 0-3
    fly,       // 飞禄 …: value 0-3
    bare_hua,  // 禄 权 科 忌: value 0-3
    layer,     // 大限 小限 流年 流月: value the Layer
    has,
    has_one,
    has_none,
    empty,
    all_empty,
    at,  // 在
    sanfang,
    sizheng,
    flank,     // 夹
    opposite,  // 对
    liuhe,     // 暗合
    into,      // 入
    self_hua,  // 自化
    together,  // 同宫
    year_stem,
    year_branch,
    day_birth,
    night_birth,
    and_,
    or_,
    not_,
    comma,
    open,
    close,
    unknown,
    end,
};

struct Token {
    Word word = Word::end;
    int value = 0;
    int pos = 0;            // code point index of its first character, from 0
    std::size_t begin = 0;  // bytes
    std::size_t end = 0;
    std::string_view text;  // view of the query text
};

// The tokens of `text`, ending with one `end` token (pos one past the last character).
std::vector<Token> tokenize(std::string_view text);

// The canonical text of a vocabulary word, for messages and the canonical form.
std::string_view word_text(Word word, int value);

// The vocabulary texts of one kind of word (for suggestions).
std::vector<std::string_view> words_of(Word word);

// Of `candidates`, the one closest to `typed` by edit distance over code
// points, when it is close (at most half the characters differ); "" otherwise.
std::string_view closest_word(std::string_view typed, const std::vector<std::string_view>& candidates);

// "不认识的{noun}“{typed}”", and "（是不是“…”？）" when a candidate is close.
std::string unknown_word_message(std::string_view noun, std::string_view typed,
                                 const std::vector<std::string_view>& candidates);

}  // namespace ziwei::app::query
