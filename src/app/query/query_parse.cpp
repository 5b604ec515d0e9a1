/*
 * Turns the text form of a query into a Query and a Query back into canonical text. Parser works
 * through the tokens by recursive descent, and each finished term or node is appended through the
 * detail builders, which the JSON reader uses too. Terms, nodes and stars refer to one another by
 * index, so children are added before their parent and the root is set last. Text that is refused
 * gets a second attempt in Simplified characters. The printing functions walk the same tree and
 * take their words from the same vocabulary the tokenizer reads.
 */
#include <string>
#include <utility>

#include "app/query/query.hpp"
#include "app/query/query_build.hpp"
#include "app/query/query_words.hpp"
#include "app/util/chinese_script.hpp"
#include "core/stars/catalog.hpp"

namespace ziwei::app::query {

namespace detail {

// Turns a position in star_words() into a slot of this query, numbered by first use. A star named
// again, in any term, gets its earlier slot back.
int star_slot(Query& q, int star_index) {
    const StarWord& star = star_words()[static_cast<std::size_t>(star_index)];
    for (std::size_t i = 0; i < q.stars.size(); ++i)
        if (q.stars[i] == star.name) return static_cast<int>(i);
    // stars, major and moving are parallel arrays indexed by slot, so all three must grow
    // together.
    q.stars.push_back(star.name);
    q.major.push_back(star.major ? 1 : 0);
    // Packs layer and index into one number, layer * 16 + index, with -1 for a natal star. Layer
    // value 2 and index 3 give 35. The index must stay below 16, or it would run into the next
    // layer's numbers.
    q.moving.push_back(star.moving == Layer::natal
                           ? std::int16_t{-1}
                           : static_cast<std::int16_t>(static_cast<int>(star.moving) * 16 + star.moving_index));
    // A moving star brings its layer into the query by its name alone. add_term() looks only at
    // palaces and 化 words, so the layer has to be noted here.
    if (star.moving != Layer::natal)
        q.layers = static_cast<std::uint8_t>(q.layers | (1U << static_cast<unsigned>(star.moving)));
    return static_cast<int>(q.stars.size() - 1);
}

namespace {

// Sets the bit numbered by the layer's value: 大限, with value 1, adds 2 and 流月, with value 4, adds
// 16. Natal adds nothing.
void note_layer(Query& q, Layer layer) {
    if (layer != Layer::natal) q.layers = static_cast<std::uint8_t>(q.layers | (1U << static_cast<unsigned>(layer)));
}

}  // namespace

// Files a finished term and returns the index of its node, not of the term. The term must be
// complete, since the query's summary fields are drawn from it here.
int add_term(Query& q, Term t) {
    // All layer fields are noted whatever the op, so fields that an op does not use must stay
    // natal or they would add a layer.
    note_layer(q, t.palace.layer);
    note_layer(q, t.target.layer);
    note_layer(q, t.hua.layer);
    for (const FlankItem& f : t.flank) note_layer(q, f.hua.layer);
    // Set by either kind of flying term and not cleared again, so one such term marks the whole
    // query.
    if (t.op == Op::flies || t.op == Op::self_hua) q.flights = true;
    // The term goes in first, because the node stores its index as the size less one.
    q.terms.push_back(std::move(t));
    q.nodes.push_back({Node::Kind::term, static_cast<int>(q.terms.size() - 1), {}});
    return static_cast<int>(q.nodes.size() - 1);
}

// `kids` are indices of nodes already added. Inner nodes have no term, which is marked with -1.
int add_node(Query& q, Node::Kind kind, std::vector<int> kids) {
    q.nodes.push_back({kind, -1, std::move(kids)});
    return static_cast<int>(q.nodes.size() - 1);
}

}  // namespace detail

namespace {

using detail::add_node;
using detail::add_term;
using detail::star_slot;

std::string quoted(std::string_view s) { return "“" + std::string(s) + "”"; }

// Grammar, loosest first: terms joined by 或, then by 且, then 非, brackets or a single term. One
// token of lookahead is enough except in at_hua(), which looks at two. An object parses one text
// once.
class Parser {
public:
    // The tokens view `text`, so the caller must keep that text alive while the parser works.
    explicit Parser(std::string_view text) : tokens_(tokenize(text)) {}

    Query run() {
        // Text of blanks alone also comes here, since blanks produce no tokens.
        if (peek().word == Word::end) throw QueryError("查询为空");
        q_.root = expr();
        // expr() stops at the first token it cannot use. At the top level a closing bracket has no
        // partner, and any other leftover, such as a second term with no 且 before it, means a
        // joining word was expected.
        if (peek().word == Word::close) fail(peek(), "多余的“）”");
        if (peek().word != Word::end) expected(peek(), "“且”或“或”", {});
        return std::move(q_);
    }

private:
    // Valid at any time, because at_ does not move past the closing Word::end token.
    const Token& peek() const { return tokens_[at_]; }
    // At the end token this returns it again without moving, so callers may take first and check
    // afterwards. The reference stays good because tokens_ does not change after construction.
    const Token& take() { return tokens_[at_ < tokens_.size() - 1 ? at_++ : at_]; }
    bool accept(Word w) {
        if (peek().word != w) return false;
        take();
        return true;
    }

    [[noreturn]] static void fail(const Token& t, const std::string& what) {
        // Token positions count from 0 and the message from 1, so a refusal of the first character
        // says 第 1 字.
        throw QueryError("第 " + std::to_string(t.pos + 1) + " 字：" + what);
    }
    // The refusal of a token where `what` was expected; an unknown word is
    // named as a `noun` and matched against `candidates`.
    [[noreturn]] static void expected(const Token& t, std::string_view what,
                                      const std::vector<std::string_view>& candidates, std::string_view noun = "词") {
        // The end and unknown words are handled first: the end has no text to quote, and only an
        // unknown word can be a misspelling worth matching.
        if (t.word == Word::end) fail(t, "查询不完整，这里还应有" + std::string(what));
        if (t.word == Word::unknown) fail(t, unknown_word_message(noun, t.text, candidates));
        fail(t, "这里应为" + std::string(what) + "，不是" + quoted(t.text));
    }

    // 或 binds loosest: A 或 B 且 C becomes any(A, all(B, C)). A chain makes one flat node, so A 或 B
    // 或 C has three kids, and a single operand is returned without a node around it.
    int expr() {
        std::vector<int> kids{conjunction()};
        while (accept(Word::or_)) kids.push_back(conjunction());
        return kids.size() == 1 ? kids[0] : add_node(q_, Node::Kind::any, std::move(kids));
    }
    int conjunction() {
        std::vector<int> kids{unary()};
        while (accept(Word::and_)) kids.push_back(unary());
        return kids.size() == 1 ? kids[0] : add_node(q_, Node::Kind::all, std::move(kids));
    }
    int unary() {
        // 非 takes only the next unary, so 非 A 且 B negates A alone. It calls itself, so 非 非 A makes
        // two nested nodes.
        if (accept(Word::not_)) return add_node(q_, Node::Kind::negate, {unary()});
        if (peek().word == Word::open) {
            // The opening bracket is kept so that a refusal at the end of the text can point at it
            // and not at the end.
            const Token& open = take();
            const int inner = expr();
            if (!accept(Word::close)) {
                if (peek().word == Word::end) fail(open, "这个“（”没有配对的“）”");
                expected(peek(), "“且”“或”或“）”", {});
            }
            // Brackets leave no node of their own; the shape of the tree holds the grouping and
            // node_text() writes brackets back from it.
            return inner;
        }
        return term();
    }

    int term() {
        Term t;
        // The reference still names this token after take(), which only moves at_. The cases below
        // read its word and value after taking it.
        const Token& first = peek();
        switch (first.word) {
            case Word::together:
                take();
                t.op = Op::together;
                t.stars = star_list();
                if (t.stars.size() < 2) fail(first, "“同宫”之后至少要有两颗星");
                return add_term(q_, std::move(t));
            case Word::year_stem:
                take();
                t.op = Op::year_stem;
                t.mask = mask_list(Word::stem, "天干");
                return add_term(q_, std::move(t));
            case Word::year_branch:
                take();
                t.op = Op::year_branch;
                t.mask = mask_list(Word::branch, "地支");
                return add_term(q_, std::move(t));
            case Word::day_birth:
            case Word::night_birth:
                take();
                t.op = first.word == Word::day_birth ? Op::day_birth : Op::night_birth;
                return add_term(q_, std::move(t));
            case Word::star:
                take();
                // The subject star gets its slot before the predicate is read; star_predicate()
                // does not touch t.stars.
                t.stars = {star_slot(q_, first.value)};
                star_predicate(t);
                return add_term(q_, std::move(t));
            case Word::palace:
            case Word::body:
            case Word::branch:
            case Word::layer:
                // Nothing is taken before this call, because palace_ref() has to see the first
                // token, be it a layer or the palace itself.
                t.palace = palace_ref();
                palace_predicate(t);
                return add_term(q_, std::move(t));
            default: {
                // A misspelled first word may have been meant as a palace or a star, so both lists
                // are offered for the near match. On a tie the palace wins, being listed first.
                std::vector<std::string_view> c = words_of(Word::palace);
                for (std::string_view s : words_of(Word::star)) c.push_back(s);
                expected(first, "宫名、星名、同宫、年干、年支、昼生或夜生", c, "宫名或星名");
            }
        }
    }

    // [layer] palace | 身宫 | branch
    PalaceRef palace_ref() {
        // Serves the subject of a palace term and the targets after 在 and 入, so the same words are
        // accepted in all three places.
        PalaceRef p;
        // After a layer only a named palace may follow. 身宫 gets its own message; a branch is
        // refused as a wrong word.
        if (peek().word == Word::layer) {
            const Token& layer = take();
            p.layer = static_cast<Layer>(layer.value);
            if (peek().word == Word::body) fail(peek(), quoted(layer.text) + "没有身宫");
            if (peek().word != Word::palace)
                expected(peek(), quoted(layer.text) + "的宫名", words_of(Word::palace), "宫名");
        }
        const Token& t = take();
        switch (t.word) {
            case Word::palace:
                p.kind = PalaceRef::Kind::named;
                p.index = t.value;
                break;
            case Word::body: p.kind = PalaceRef::Kind::body; break;
            case Word::branch:
                p.kind = PalaceRef::Kind::branch;
                p.index = t.value;
                break;
            // Reached only for the target after 入; the other two callers have checked the token
            // before calling.
            default: expected(t, "宫名", words_of(Word::palace), "宫名");
        }
        return p;
    }

    // [layer] 化X
    Hua hua_word() {
        // Each caller has tested at_hua() first, so the tokens are known to fit when this starts
        // taking them.
        Hua h;
        if (peek().word == Word::layer) h.layer = static_cast<Layer>(take().value);
        const Token& t = take();
        if (t.word != Word::hua) expected(t, "化禄、化权、化科或化忌", words_of(Word::hua));
        h.kind = t.value;
        return h;
    }
    bool at_hua() const {
        // A layer word alone does not settle it, since it can also begin a palace. Looking one
        // token further stays in range, because a layer word is never the last token.
        return peek().word == Word::hua || (peek().word == Word::layer && tokens_[at_ + 1].word == Word::hua);
    }

    int one_star() {
        const Token& t = take();
        if (t.word != Word::star) expected(t, "星名", words_of(Word::star), "星名");
        return star_slot(q_, t.value);
    }
    std::vector<int> star_list() {
        // At least one star is required, and each comma must be followed by another, so a trailing
        // comma is refused. The order typed is kept.
        std::vector<int> out{one_star()};
        while (accept(Word::comma)) out.push_back(one_star());
        return out;
    }
    std::uint16_t mask_list(Word kind, std::string_view noun) {
        std::uint16_t m = 0;
        // The loop body runs before the comma test, which makes the first word compulsory. Words
        // of a different kind are refused, and a repeated word sets the same bit again.
        do {
            const Token& t = take();
            if (t.word != kind) expected(t, noun, words_of(kind), noun);
            m = static_cast<std::uint16_t>(m | (1U << static_cast<unsigned>(t.value)));
        } while (accept(Word::comma));
        return m;
    }

    void star_predicate(Term& t) {
        // The 化 test comes first because it may span two tokens, as in 大限化忌.
        if (at_hua()) {
            t.op = Op::star_hua;
            t.hua = hua_word();
            return;
        }
        if (peek().word == Word::grade) {
            t.op = Op::grade;
            t.mask = mask_list(Word::grade, "亮度");
            return;
        }
        if (accept(Word::at)) {
            // Branches alone name where the star stands; a palace word, which palace.
            const Token& where = peek();
            // The token is only looked at here; mask_list() or palace_ref() takes it. A branch
            // therefore gives star_on and may be followed by more branches, while a palace gives
            // star_in with a single target.
            if (where.word == Word::branch) {
                t.op = Op::star_on;
                t.mask = mask_list(Word::branch, "地支");
                return;
            }
            // Checked before palace_ref() so that the refusal can mention branches as well as
            // palaces.
            if (where.word != Word::palace && where.word != Word::body && where.word != Word::layer)
                expected(where, "宫名或地支", words_of(Word::palace), "宫名");
            t.op = Op::star_in;
            t.target = palace_ref();
            return;
        }
        std::vector<std::string_view> c = words_of(Word::hua);
        for (std::string_view g : words_of(Word::grade)) c.push_back(g);
        c.emplace_back("在");
        expected(peek(), "化禄、化权、化科、化忌、亮度或“在”", c);
    }

    // Reads an optional scope and then one predicate. t.palace must already be filled, as the
    // flying predicates copy its layer.
    void palace_predicate(Term& t) {
        const Token& scope = peek();
        switch (scope.word) {
            case Word::sanfang: t.scope = Scope::sanfang; break;
            case Word::sizheng: t.scope = Scope::sizheng; break;
            case Word::opposite: t.scope = Scope::opposite; break;
            case Word::liuhe: t.scope = Scope::liuhe; break;
            default: break;
        }
        // The scope word is taken only if there was one; otherwise the token is already the
        // predicate.
        if (t.scope != Scope::self) take();
        const bool single = t.scope == Scope::self || t.scope == Scope::opposite || t.scope == Scope::liuhe;
        // Kept out of the switch below, which sees one token and could not tell what a leading
        // layer word belongs to.
        if (at_hua()) {
            t.op = Op::palace_hua;
            t.hua = hua_word();
            return;
        }
        const Token& w = peek();
        switch (w.word) {
            case Word::has:
                take();
                t.op = Op::has_all;
                t.stars = star_list();
                return;
            case Word::has_one:
                take();
                t.op = Op::has_one;
                t.stars = star_list();
                return;
            case Word::has_none:
                take();
                t.op = Op::has_none;
                t.stars = star_list();
                return;
            case Word::empty:
            case Word::all_empty:
                // 命宫 三方 空 is refused here. When no scope was written `single` is true, so the
                // message quotes a real scope word whenever it is used.
                if (!single) fail(w, quoted(w.text) + "只能说一个宫，不能接在" + quoted(scope.text) + "之后");
                take();
                t.op = w.word == Word::empty ? Op::empty : Op::all_empty;
                return;
            default: break;
        }
        // 在, 夹, 飞 and 自化 speak of the palace itself, so after 对 or 暗合 too the reading stops here.
        if (t.scope != Scope::self)
            expected(w, "有、有一、无、空、全空或化禄、化权、化科、化忌",
                     {"有", "有一", "无", "空", "全空", "化禄", "化权", "化科", "化忌"});
        switch (w.word) {
            case Word::at:
                take();
                t.op = Op::on_branch;
                t.mask = mask_list(Word::branch, "地支");
                return;
            case Word::flank:
                take();
                t.op = Op::flank;
                t.flank[0] = flank_item();
                // Exactly two sides: the comma is compulsory, and a third item is left over for
                // run() or the enclosing bracket to refuse.
                if (!accept(Word::comma)) expected(peek(), "“,”与夹的另一边", {});
                t.flank[1] = flank_item();
                return;
            case Word::fly:
                take();
                t.op = Op::flies;
                // The flight takes the layer of the palace it leaves: in 大限夫妻 飞忌 入 命宫 the 忌 is of
                // 大限, while the target is natal.
                t.hua = {t.palace.layer, w.value};
                if (!accept(Word::into)) expected(peek(), "“入”", {"入"});
                t.target = palace_ref();
                return;
            case Word::self_hua: {
                take();
                t.op = Op::self_hua;
                const Token& k = take();
                // 自化忌 and 自化 化忌 both pass; the two words carry the same value, so k.value needs no
                // conversion.
                if (k.word != Word::bare_hua && k.word != Word::hua)
                    expected(k, "禄、权、科或忌", {"禄", "权", "科", "忌"});
                t.hua = {t.palace.layer, k.value};
                return;
            }
            default:
                expected(w, "有、有一、无、空、全空、在、化禄…、三方、四正、对、暗合、夹、飞禄…或自化",
                         {"有",   "有一", "无", "空",   "全空", "在",   "化禄", "化权", "化科", "化忌",
                          "三方", "四正", "对", "暗合", "夹",   "飞禄", "飞权", "飞科", "飞忌", "自化"});
        }
    }

    // is_hua tells which field counts: `hua` when set, otherwise `star`, which holds a slot of q_.
    FlankItem flank_item() {
        FlankItem f;
        if (at_hua()) {
            f.is_hua = true;
            f.hua = hua_word();
        } else {
            f.star = one_star();
        }
        return f;
    }

    // Ends with Word::end and is not changed while parsing, since many methods hold references to
    // its tokens.
    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    Query q_;
};

// ------------------------------------------------------------ canonical text

std::string palace_text(const PalaceRef& p) {
    // Writes what palace_ref() reads. word_text() gives the first spelling in the vocabulary, so a
    // palace typed as 夫妻宫 comes back as 夫妻.
    std::string out;
    if (p.layer != Layer::natal) out += word_text(Word::layer, static_cast<int>(p.layer));
    switch (p.kind) {
        case PalaceRef::Kind::named: out += word_text(Word::palace, p.index); break;
        case PalaceRef::Kind::body: out += "身宫"; break;
        case PalaceRef::Kind::branch: out += word_text(Word::branch, p.index); break;
    }
    return out;
}

std::string hua_text(const Hua& h) {
    std::string out;
    // No blank is needed between layer and word: 大限化忌 is split again by the longest match.
    if (h.layer != Layer::natal) out += word_text(Word::layer, static_cast<int>(h.layer));
    out += word_text(Word::hua, h.kind);
    return out;
}

std::string stars_text(const Query& q, const std::vector<int>& stars) {
    std::string out;
    for (std::size_t i = 0; i < stars.size(); ++i) {
        if (i) out += ",";
        // The entries are slots of this query, so `q` must be the one the term was built for.
        out += q.stars[static_cast<std::size_t>(stars[i])];
    }
    return out;
}

// Words come out by rising bit, whatever order was typed, so 午,子 is written 子,午. `count` is the
// number of words of the kind and bounds the search.
std::string mask_text(std::uint16_t mask, Word kind, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        if (mask & (1U << static_cast<unsigned>(i))) {
            if (!out.empty()) out += ",";
            out += word_text(kind, i);
        }
    return out;
}

std::string flank_text(const Query& q, const FlankItem& f) {
    return f.is_hua ? hua_text(f.hua) : std::string(q.stars[static_cast<std::size_t>(f.star)]);
}

// `grouped` is false only for the root. Nested groups are bracketed even where precedence would
// not need it: A 且 B 或 C is written (A 且 B) 或 C.
void node_text(const Query& q, int n, std::string& out, bool grouped) {
    const Node& node = q.nodes[static_cast<std::size_t>(n)];
    switch (node.kind) {
        case Node::Kind::term: out += term_text(q, q.terms[static_cast<std::size_t>(node.term)]); return;
        case Node::Kind::negate:
            out += "非 ";
            // Passing true brackets a group under 非; without that, 非 (A 或 B) would read back as a
            // negated A alone.
            node_text(q, node.kids[0], out, true);
            return;
        case Node::Kind::all:
        case Node::Kind::any: {
            if (grouped) out += "(";
            for (std::size_t i = 0; i < node.kids.size(); ++i) {
                if (i) out += node.kind == Node::Kind::all ? " 且 " : " 或 ";
                node_text(q, node.kids[i], out, true);
            }
            if (grouped) out += ")";
            return;
        }
    }
}

}  // namespace

// The text is tried as given first, and the conversion runs only after a refusal of any sort.
Query parse_query(std::string_view text) {
    try {
        return Parser(text).run();
    } catch (const QueryError& original) {
        // Typed in Traditional characters: the same text in Simplified ones
        // (one character for one, so the positions of its refusal hold).
        std::string simplified;
        try {
            simplified = to_simplified(text);
        } catch (const ScriptUnavailable&) {
            // Names the first refusal explicitly, because a bare throw inside this handler would
            // pass on ScriptUnavailable.
            throw original;
        }
        // Nothing was converted, so a second attempt would fail alike. The inner handler is
        // closed, and the bare throw passes on the QueryError.
        if (simplified == text) throw;
        // A refusal from this attempt goes to the caller in place of the first. `simplified` lives
        // until the parser is done, as its tokens require.
        return Parser(simplified).run();
    }
}

std::string term_text(const Query& q, const Term& t) {
    std::string out;
    // The terms that do not start with a palace return from this first switch; the rest fall
    // through to the palace, its scope and a second switch.
    switch (t.op) {
        case Op::together: return "同宫 " + stars_text(q, t.stars);
        // The counts here, 10 stems, 12 branches and 7 grades, must cover the word values in the
        // vocabulary, or higher bits would not be printed.
        case Op::year_stem: return "年干 " + mask_text(t.mask, Word::stem, 10);
        case Op::year_branch: return "年支 " + mask_text(t.mask, Word::branch, 12);
        case Op::day_birth: return "昼生";
        case Op::night_birth: return "夜生";
        case Op::star_hua: return stars_text(q, t.stars) + " " + hua_text(t.hua);
        case Op::grade: return stars_text(q, t.stars) + " " + mask_text(t.mask, Word::grade, 7);
        case Op::star_in: return stars_text(q, t.stars) + " 在 " + palace_text(t.target);
        case Op::star_on: return stars_text(q, t.stars) + " 在 " + mask_text(t.mask, Word::branch, 12);
        default: break;
    }
    out = palace_text(t.palace);
    switch (t.scope) {
        case Scope::self: break;
        case Scope::sanfang: out += " 三方"; break;
        case Scope::sizheng: out += " 四正"; break;
        case Scope::opposite: out += " 对"; break;
        case Scope::liuhe: out += " 暗合"; break;
    }
    switch (t.op) {
        case Op::has_all: return out + " 有 " + stars_text(q, t.stars);
        case Op::has_one: return out + " 有一 " + stars_text(q, t.stars);
        case Op::has_none: return out + " 无 " + stars_text(q, t.stars);
        case Op::empty: return out + " 空";
        case Op::all_empty: return out + " 全空";
        case Op::on_branch: return out + " 在 " + mask_text(t.mask, Word::branch, 12);
        case Op::palace_hua: return out + " " + hua_text(t.hua);
        case Op::flank: return out + " 夹 " + flank_text(q, t.flank[0]) + "," + flank_text(q, t.flank[1]);
        case Op::flies:
            // The layer of the flight is not written separately, since it is the layer already
            // shown before the palace name. 自化 below does the same.
            return out + " " + std::string(word_text(Word::fly, t.hua.kind)) + " 入 " + palace_text(t.target);
        case Op::self_hua: return out + " 自化 " + std::string(word_text(Word::bare_hua, t.hua.kind));
        default: return out;
    }
}

std::string query_text(const Query& q) {
    std::string out;
    // A negative root means there is no tree, and the text is then empty.
    if (q.root >= 0) node_text(q, q.root, out, false);
    return out;
}

}  // namespace ziwei::app::query
