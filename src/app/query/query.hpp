// The chart query language: a question about a chart's features written in
// the board's own words ("命宫 有 紫微,天府 且 非 (夫妻 化忌)"), or the same
// question as a JSON object, read once into a Query and then answered on any
// number of cast charts (core::Chart) and, for the layer words (大限 小限 流年
// 流月), on the chart's time layers at a moment (core::Yunxian).
//
// A Query is a tree of terms joined by 且 (all), 或 (any) and 非 (not); 且
// binds tighter than 或 and parentheses group. Every term names what it reads
// (a palace by name, layer name or branch, a star, the birth year or hour) and
// what must hold there; see Op. A text is refused with QueryError, whose
// message says at which character ("第 7 字：不认识的星名“紫薇”（是不是“紫微”？）");
// text in Traditional characters is read through the program's conversion.
//
// Answering reads the chart's own records: the stars on its palaces, their
// marks and grades, the layers' palaces and transformations, the palaces'
// flights (core::feixing). An answer can carry evidence: for each term that
// made it true, the stars (where they stand) and palaces it rests on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/models.hpp"
#include "core/yunxian.hpp"

namespace ziwei::app::query {

// A query the reader refused; the message is for the user.
class QueryError : public Error {
public:
    using Error::Error;
};

// Whose palaces or transformations a word reads.
enum class Layer : std::uint8_t { natal, decade, minor, year, month };
inline constexpr int LAYER_COUNT = 5;

// A palace as a term names it: the n-th palace of a layer (0 = its 命宫), the
// 身宫, or the palace on a branch.
struct PalaceRef {
    enum class Kind : std::uint8_t { named, body, branch };
    Kind kind = Kind::named;
    Layer layer = Layer::natal;
    int index = 0;  // palace index for named, branch index for branch

    bool operator==(const PalaceRef&) const = default;
};

// Which palaces around the named one a term reads.
enum class Scope : std::uint8_t {
    self,      // the palace itself
    sanfang,   // it and its two trines (三方)
    sizheng,   // those and its opposite (四正, 三方四正)
    opposite,  // the palace opposite (对)
    liuhe,     // its 六合 partner (暗合)
};

// A transformation of a layer: kind 0-3 for 禄 权 科 忌.
struct Hua {
    Layer layer = Layer::natal;
    int kind = 0;

    bool operator==(const Hua&) const = default;
};

// One side of a flank: a star, or a star carrying a transformation.
struct FlankItem {
    bool is_hua = false;
    int star = -1;  // slot in Query::stars when !is_hua
    Hua hua;

    bool operator==(const FlankItem&) const = default;
};

enum class Op : std::uint8_t {
    has_all,      // P[scope] 有 S…: every star in the palaces read
    has_one,      // P[scope] 有一 S…
    has_none,     // P[scope] 无 S…
    empty,        // P[scope] 空: no major star
    all_empty,    // P[scope] 全空: no major nor helper star
    on_branch,    // P 在 子…
    palace_hua,   // P[scope] 化X: a star there carries it
    flank,        // P 夹 A,B
    flies,        // P 飞X 入 Q
    self_hua,     // P 自化 X
    star_hua,     // S 化X
    grade,        // S 庙…
    star_in,      // S 在 P
    star_on,      // S 在 子…
    together,     // 同宫 S…
    year_stem,    // 年干 甲…
    year_branch,  // 年支 子…
    day_birth,    // 昼生
    night_birth,  // 夜生
};

struct Term {
    Op op = Op::has_all;
    PalaceRef palace;
    Scope scope = Scope::self;
    PalaceRef target;        // flies: where the transformation lands; star_in: the palace
    std::vector<int> stars;  // slots in Query::stars
    std::uint16_t mask = 0;  // branches (on_branch, star_on, year_branch), stems (year_stem), grades (grade)
    Hua hua;                 // palace_hua, star_hua, flies, self_hua
    std::array<FlankItem, 2> flank{};

    bool operator==(const Term&) const = default;
};

struct Node {
    enum class Kind : std::uint8_t { term, all, any, negate };
    Kind kind = Kind::term;
    int term = -1;          // index in Query::terms for a term
    std::vector<int> kids;  // indices in Query::nodes otherwise

    bool operator==(const Node&) const = default;
};

struct Query {
    std::vector<Node> nodes;
    std::vector<Term> terms;
    std::vector<std::string_view> stars;  // the star names the terms read, views of the engine's table
    std::vector<std::uint8_t> major;      // by slot: 1 for a major star (found among a palace's major stars only)
    // By slot: for a moving star of a layer (运禄 流马 …), the layer and its
    // place among the layer's moving stars as layer * 16 + place; -1 otherwise.
    std::vector<std::int16_t> moving;
    int root = -1;
    std::uint8_t layers = 0;  // bit per Layer other than natal the query reads
    bool flights = false;     // some term reads the palaces' flights

    bool needs_moment() const { return layers != 0; }
    bool operator==(const Query&) const = default;
};

// The text form. Throws QueryError with the position and, where a word of
// the language is close, the likely word.
Query parse_query(std::string_view text);
// The JSON form (see query_json.cpp for its members). Throws QueryError
// naming the member at fault.
Query parse_query_json(const nlohmann::ordered_json& form);

// A term in its canonical text form: the text parse_query reads back to the same term.
std::string term_text(const Query& q, const Term& t);
// The whole query in canonical text.
std::string query_text(const Query& q);

struct EvidenceStar {
    std::string_view name;
    int branch = 0;

    bool operator==(const EvidenceStar&) const = default;
};

// What made one term true.
struct Evidence {
    int term = 0;  // index in Query::terms
    std::vector<EvidenceStar> stars;
    std::vector<int> palaces;  // branch indices

    bool operator==(const Evidence&) const = default;
};

struct Options {
    // 借对宫: 有, 有一 and 无 of a palace without major stars also see the
    // major stars of the palace opposite, as the board shows them. 空 stays literal.
    bool borrow = false;
};

// Raised when a query with layer words is answered without layers.
inline constexpr std::string_view QUERY_NEEDS_MOMENT = "查询用到了大限、小限、流年或流月，需要给出日期（at）";
// Raised when a query reads the decade past the chart's last decade.
inline constexpr std::string_view QUERY_NO_DECADE = "该日期已过最后一个大限，查询读不到大限";

// The answer on a chart; `layers` must be given when q.needs_moment(). With
// `evidence`, the evidence of a true answer is appended (nothing for a false
// one). Throws ziwei::Error QUERY_NEEDS_MOMENT / QUERY_NO_DECADE.
bool evaluate(const Query& q, const core::Chart& chart, const core::Yunxian* layers, const Options& options,
              std::vector<Evidence>* evidence = nullptr);

class Board;

// Many answers on one chart from one query's nodes: the chart is read once
// for all of them (a table of patterns asks a few hundred). The query, the
// chart and the layers must outlive it.
class Answers {
public:
    Answers(const Query& q, const core::Chart& chart, const core::Yunxian* layers, const Options& options);
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;
    ~Answers();
    // The answer of the subtree of q rooted at node `root`, as evaluate gives it.
    bool node(int root, std::vector<Evidence>* evidence = nullptr);

private:
    std::unique_ptr<Board> board_;
};

}  // namespace ziwei::app::query
