// The JSON form of a query, for programs. Each object is one node:
//
//   {"and": [node, …]}   {"or": [node, …]}   {"not": node}
//   {"palace": P, ["scope": "三方"|"四正"|"对"|"暗合",] PREDICATE}
//       PREDICATE: "has" | "has_one" | "has_none": [star, …]; "empty": true;
//       "all_empty": true; "on": [branch, …]; "hua": "化忌" (or "大限化忌" …);
//       "flank": [side, side] (a star or a 化X word); "flies": "忌", "to": Q;
//       "self": "忌"
//   {"star": S, "hua": "化忌" | "grade": ["庙", …] | "in": P | "on": [branch, …]}
//   {"together": [star, …]}   {"year_stem": [stem, …]}   {"year_branch": [branch, …]}
//   {"born": "day" | "night"}
//
// P is a palace word as the text form writes it ("命宫", "大限夫妻", "身宫",
// "子"). The object reads as the text form's term with the same words, so
// both forms of one question give the same Query.
#include <string>

#include "app/query/query.hpp"
#include "app/query/query_build.hpp"
#include "app/query/query_words.hpp"
#include "app/util/chinese_script.hpp"

namespace ziwei::app::query {

namespace {

using Json = nlohmann::ordered_json;
using detail::add_node;
using detail::add_term;
using detail::star_slot;

// Recursive reader used for one form: node() descends through the objects, term() and
// palace_term() fill one leaf, and each result is appended to q_. A path string travels down with
// the calls, so a refusal can name its place, for instance and[1].flank[0].
class JsonReader {
public:
    // The root is read with an empty path, which fail() leaves out of its message. The Query is
    // moved out of the member, so a reader has nothing left to give after one run.
    Query run(const Json& form) {
        q_.root = node(form, "");
        return std::move(q_);
    }

private:
    // Does not return, which lets callers end a chain of cases with it and go on as if one of them
    // had matched. With the path and[1].star the message starts 查询 JSON 的 and[1].star.
    [[noreturn]] static void fail(const std::string& path, const std::string& what) {
        throw QueryError("查询 JSON" + (path.empty() ? std::string() : " 的 " + path) + "：" + what);
    }

    // The words of one string value, in Simplified characters.
    static std::vector<Token> words(const Json& v, const std::string& path, std::string& own) {
        // The tokens hold views into `own`, so the caller supplies that string and must keep it
        // alive for as long as it reads them.
        if (!v.is_string()) fail(path, "应为文字");
        own = v.get<std::string>();
        // The list ends with a Word::end token even for an empty string. Callers rely on it: t[0]
        // exists, and exactly one word means a size of 2.
        std::vector<Token> t = tokenize(own);
        for (const Token& k : t)
            if (k.word == Word::unknown) {
                // Conversion is tried only after a word was not recognised. If it is unavailable,
                // the tokens of the text as given are returned, and the caller refuses the unknown
                // word by name.
                try {
                    const std::string simplified = to_simplified(own);
                    if (simplified != own) {
                        // `own` has to change before the second tokenize, because the new tokens
                        // must view the converted text. The old tokens in `t` view the replaced
                        // text and are dropped here.
                        own = simplified;
                        return tokenize(own);
                    }
                } catch (const ScriptUnavailable&) {
                }
                // One unknown word is enough to decide, since the conversion covers the whole
                // string and not single words.
                break;
            }
        return t;
    }
    // The single word of kind `kind` a string value holds.
    static int one_word(const Json& v, const std::string& path, Word kind, std::string_view noun) {
        std::string own;
        const std::vector<Token> t = words(v, path, own);
        // Two tokens are the word and the end mark. Two star names in one string make three tokens
        // and are refused, as is one word of another kind.
        if (t.size() != 2 || t[0].word != kind) fail(path, unknown_word_message(noun, own, words_of(kind)));
        return t[0].value;
    }
    // Returns slots in q_.stars, not positions in star_words(), and adds stars to q_ on their
    // first use. An empty array is refused, so a star predicate has at least one star.
    std::vector<int> stars(const Json& v, const std::string& path) {
        if (!v.is_array() || v.empty()) fail(path, "应为星名的数组");
        std::vector<int> out;
        for (std::size_t i = 0; i < v.size(); ++i)
            out.push_back(star_slot(q_, one_word(v[i], path + "[" + std::to_string(i) + "]", Word::star, "星名")));
        return out;
    }
    // Sets one bit for each word, at the word's value: values 0 and 6 give 1 + 64 = 65. Order and
    // repeats leave no trace in the result.
    static std::uint16_t mask(const Json& v, const std::string& path, Word kind, std::string_view noun) {
        if (!v.is_array() || v.empty()) fail(path, "应为" + std::string(noun) + "的数组");
        std::uint16_t m = 0;
        for (std::size_t i = 0; i < v.size(); ++i)
            m = static_cast<std::uint16_t>(
                m | (1U << static_cast<unsigned>(one_word(v[i], path + "[" + std::to_string(i) + "]", kind, noun))));
        return m;
    }
    // Reads an optional layer word and then one palace word, body word or branch. A lone layer
    // word leaves `w` on the end token, which matches no case and is refused.
    static PalaceRef palace(const Json& v, const std::string& path) {
        std::string own;
        const std::vector<Token> t = words(v, path, own);
        PalaceRef p;
        std::size_t i = 0;
        if (t[i].word == Word::layer) p.layer = static_cast<Layer>(t[i++].value);
        const Token& w = t[i];
        // A layer goes only with a named palace, so 大限身宫 or a layer before a branch is refused, as
        // palace_ref() does for the text form.
        const bool layered = p.layer != Layer::natal;
        // The kind is not set for a named palace, so this case relies on the default in PalaceRef.
        if (w.word == Word::palace) p.index = w.value;
        else if (w.word == Word::body && !layered) p.kind = PalaceRef::Kind::body;
        else if (w.word == Word::branch && !layered) {
            p.kind = PalaceRef::Kind::branch;
            p.index = w.value;
        } else {
            fail(path, unknown_word_message("宫名", own, words_of(Word::palace)));
        }
        // The palace word itself was understood and something follows it, so no candidates are
        // passed and no other spelling is suggested.
        if (t[i + 1].word != Word::end) fail(path, unknown_word_message("宫名", own, {}));
        return p;
    }
    static Hua hua(const Json& v, const std::string& path) {
        std::string own;
        const std::vector<Token> t = words(v, path, own);
        Hua h;
        std::size_t i = 0;
        if (t[i].word == Word::layer) h.layer = static_cast<Layer>(t[i++].value);
        // The order of the two tests matters: t[i + 1] is read only when t[i] is a 化 word, and so
        // not the last token. For 大限 alone, t[1] is the end token and the second test is skipped.
        if (t[i].word != Word::hua || t[i + 1].word != Word::end)
            fail(path, "应为化禄、化权、化科或化忌（可加大限、小限、流年、流月），不是“" + own + "”");
        h.kind = t[i].value;
        return h;
    }
    // Takes 忌 and 化忌 alike, as both carry the same value, 3. A layer word is refused, because the
    // callers take the layer from the palace.
    static int bare_hua(const Json& v, const std::string& path) {
        std::string own;
        const std::vector<Token> t = words(v, path, own);
        if (t.size() != 2 || (t[0].word != Word::bare_hua && t[0].word != Word::hua))
            fail(path, "应为禄、权、科或忌，不是“" + own + "”");
        return t[0].value;
    }

    // Returns the index of the node in q_.nodes. Children are read and added before their parent,
    // so a parent's kids already have their indices.
    int node(const Json& v, const std::string& path) {
        if (!v.is_object()) fail(path, "应为一个对象");
        for (const char* kind : {"and", "or"})
            if (v.contains(kind)) {
                // Also refuses an object holding both "and" and "or": "and" is found first, and
                // the size is then 2.
                if (v.size() != 1) fail(path, std::string("“") + kind + "”之外不能有别的成员");
                const Json& list = v.at(kind);
                // The dot is left out at the root, so paths read and[0] at the top and
                // and[0].or[1] below it.
                const std::string p = path + (path.empty() ? "" : ".") + kind;
                if (!list.is_array() || list.empty()) fail(p, "应为条件的数组");
                std::vector<int> kids;
                for (std::size_t i = 0; i < list.size(); ++i)
                    kids.push_back(node(list[i], p + "[" + std::to_string(i) + "]"));
                // A list of one condition becomes that condition, with no node around it. The text
                // parser does the same, which keeps the trees of the two forms alike.
                if (kids.size() == 1) return kids[0];
                return add_node(q_, std::string_view(kind) == "and" ? Node::Kind::all : Node::Kind::any,
                                std::move(kids));
            }
        if (v.contains("not")) {
            if (v.size() != 1) fail(path, "“not”之外不能有别的成员");
            return add_node(q_, Node::Kind::negate, {node(v.at("not"), path + (path.empty() ? "" : ".") + "not")});
        }
        return add_term(q_, term(v, path));
    }

    // The first identifying member found, in the order tested here, decides the kind of term.
    // Every successful lookup is counted, and the count is compared with the object's size at the
    // end.
    Term term(const Json& v, const std::string& path) {
        const auto at = [&](const char* name) { return path + (path.empty() ? "" : ".") + name; };
        Term t;
        std::size_t used = 0;
        // Counts a member each time it finds it, so a name must be looked up successfully only
        // once per term. The pointer refers into `v`.
        const auto member = [&](const char* name) -> const Json* {
            if (!v.contains(name)) return nullptr;
            ++used;
            return &v.at(name);
        };
        // A star with both "hua" and "in" shows the use: "hua" is taken, "in" is not looked up,
        // and 2 read members against a size of 3 is refused.
        const auto done = [&] {
            if (used != v.size()) fail(path, "有不认识或多余的成员");
        };
        if (const Json* s = member("together")) {
            t.op = Op::together;
            t.stars = stars(*s, at("together"));
            if (t.stars.size() < 2) fail(at("together"), "至少要有两颗星");
        } else if (const Json* g = member("year_stem")) {
            t.op = Op::year_stem;
            t.mask = mask(*g, at("year_stem"), Word::stem, "天干");
        } else if (const Json* b = member("year_branch")) {
            t.op = Op::year_branch;
            t.mask = mask(*b, at("year_branch"), Word::branch, "地支");
        } else if (const Json* born = member("born")) {
            // A value that is not a string compares unequal to both words and ends in the same
            // refusal.
            if (*born == "day") t.op = Op::day_birth;
            else if (*born == "night") t.op = Op::night_birth;
            else fail(at("born"), "应为 day 或 night");
        } else if (const Json* star = member("star")) {
            t.stars = {star_slot(q_, one_word(*star, at("star"), Word::star, "星名"))};
            if (const Json* h = member("hua")) {
                t.op = Op::star_hua;
                t.hua = hua(*h, at("hua"));
            } else if (const Json* gr = member("grade")) {
                t.op = Op::grade;
                t.mask = mask(*gr, at("grade"), Word::grade, "亮度");
            } else if (const Json* in = member("in")) {
                t.op = Op::star_in;
                t.target = palace(*in, at("in"));
            } else if (const Json* on = member("on")) {
                t.op = Op::star_on;
                t.mask = mask(*on, at("on"), Word::branch, "地支");
            } else {
                fail(path, "星之后应有 hua、grade、in 或 on");
            }
        } else if (const Json* p = member("palace")) {
            // The palace must be read before its predicate, because "flies" and "self" copy its
            // layer.
            t.palace = palace(*p, at("palace"));
            // `member` is handed on so that lookups made there add to the same count.
            palace_term(t, v, at, member);
        } else {
            fail(path, "应有 palace、star、together、year_stem、year_branch、born、and、or 或 not");
        }
        // Has to come last, after optional members such as "scope" and "to" have had their chance
        // to be counted.
        done();
        return t;
    }

    // A template because `at` and `member` are lambdas of term(), whose types have no name to
    // write in a signature.
    template <typename At, typename Member>
    void palace_term(Term& t, const Json& v, const At& at, const Member& member) {
        (void)v;
        if (const Json* s = member("scope")) {
            std::string own;
            const std::vector<Token> w = words(*s, at("scope"), own);
            // Anything but exactly one word becomes Word::unknown and so reaches the refusal
            // below. 三方四正 is one vocabulary word and reads as 四正.
            const Word k = w.size() == 2 ? w[0].word : Word::unknown;
            if (k == Word::sanfang) t.scope = Scope::sanfang;
            else if (k == Word::sizheng) t.scope = Scope::sizheng;
            else if (k == Word::opposite) t.scope = Scope::opposite;
            else if (k == Word::liuhe) t.scope = Scope::liuhe;
            else fail(at("scope"), "应为三方、四正、对或暗合，不是“" + own + "”");
        }
        // The scopes that mean one palace. Only these can be followed by "empty" or "all_empty";
        // after 三方 or 四正 such a member runs on to the scope refusal.
        const bool single = t.scope == Scope::self || t.scope == Scope::opposite || t.scope == Scope::liuhe;
        if (const Json* s = member("has")) {
            t.op = Op::has_all;
            t.stars = stars(*s, at("has"));
        } else if (const Json* s1 = member("has_one")) {
            t.op = Op::has_one;
            t.stars = stars(*s1, at("has_one"));
        } else if (const Json* s0 = member("has_none")) {
            t.op = Op::has_none;
            t.stars = stars(*s0, at("has_none"));
        } else if (const Json* h = member("hua")) {
            t.op = Op::palace_hua;
            t.hua = hua(*h, at("hua"));
        } else if (const Json* e = member("empty"); e && single && *e == true) {
            t.op = Op::empty;
        } else if (const Json* ae = member("all_empty"); ae && single && *ae == true) {
            t.op = Op::all_empty;
        } else if (t.scope != Scope::self) {
            // The predicates below speak of the named palace itself, so any scope ends the search
            // here.
            fail(at("scope"), "三方、四正之后应有 has、has_one、has_none 或 hua；对、暗合之后另可有 empty、all_empty");
        } else if (const Json* on = member("on")) {
            t.op = Op::on_branch;
            t.mask = mask(*on, at("on"), Word::branch, "地支");
        } else if (const Json* f = member("flank")) {
            t.op = Op::flank;
            if (!f->is_array() || f->size() != 2) fail(at("flank"), "应为两项：夹的两边");
            for (std::size_t i = 0; i < 2; ++i) {
                const std::string p = at("flank") + "[" + std::to_string(i) + "]";
                std::string own;
                const std::vector<Token> w = words((*f)[i], p, own);
                // One star word is a star; everything else goes to hua(), which reads the value
                // again and words the refusal. 大限化忌 makes three tokens and takes that way.
                if (w.size() == 2 && w[0].word == Word::star) t.flank[i].star = star_slot(q_, w[0].value);
                else {
                    t.flank[i].is_hua = true;
                    t.flank[i].hua = hua((*f)[i], p);
                }
            }
        } else if (const Json* fl = member("flies")) {
            t.op = Op::flies;
            // The flight belongs to the layer of the palace it leaves. The target read below may
            // carry a layer of its own.
            t.hua = {t.palace.layer, bare_hua(*fl, at("flies"))};
            // "to" is looked up only here, so beside another predicate it stays uncounted and
            // done() refuses the object.
            const Json* to = member("to");
            if (!to) fail(at("flies"), "飞化还应有 to：飞入的宫");
            t.target = palace(*to, at("to"));
        } else if (const Json* self = member("self")) {
            t.op = Op::self_hua;
            t.hua = {t.palace.layer, bare_hua(*self, at("self"))};
        } else {
            fail(at("palace"), "宫之后应有 has、has_one、has_none、empty、all_empty、on、hua、flank、flies 或 self");
        }
    }

    // Grows while reading: terms refer to star slots and nodes to terms and other nodes, all by
    // index.
    Query q_;
};

}  // namespace

Query parse_query_json(const nlohmann::ordered_json& form) { return JsonReader().run(form); }

}  // namespace ziwei::app::query
