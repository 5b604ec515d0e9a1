/*
 * Turns a table of named patterns, built in or written by the user, into queries and finds which
 * of them hold on a chart. Each form is expanded into readings, one for each layer or palace it is
 * judged on, and every reading's condition is appended to one of two joined queries: natal, or
 * timed when a moment is needed. A reading keeps only the root of its part, so find_patterns needs
 * one Answers object for each joined query. Forms must therefore pass through join_forms before
 * they are searched.
 */
#include "app/query/patterns.hpp"

#include <cstddef>
#include <string>
#include <utility>

#include "app/util/text.hpp"

namespace ziwei::app::query {

namespace {

constexpr std::string_view BUILTIN_TABLE =
#include "app/query/patterns_table.inc"  // generated from data/patterns.tsv
    ;

std::uint8_t layer_bit(Layer layer) { return static_cast<std::uint8_t>(1U << static_cast<unsigned>(layer)); }

// 命宫 read as 身宫: the natal 命宫 only; every other palace word keeps its meaning.
void read_on_body(Query& q) {
    for (Term& t : q.terms)
        for (PalaceRef* p : {&t.palace, &t.target})
            if (p->kind == PalaceRef::Kind::named && p->layer == Layer::natal && p->index == 0)
                p->kind = PalaceRef::Kind::body;
}

// Every natal palace word and transformation read on `layer`; branches,
// stars, grades and the birth stay as written.
void read_on_layer(Query& q, Layer layer) {
    // Only words still on the natal layer move, so a condition that names another layer itself
    // keeps it. Palaces already turned into Kind::body are not touched either.
    for (Term& t : q.terms) {
        for (PalaceRef* p : {&t.palace, &t.target})
            if (p->kind == PalaceRef::Kind::named && p->layer == Layer::natal) p->layer = layer;
        if (t.hua.layer == Layer::natal) t.hua.layer = layer;
        for (FlankItem& f : t.flank)
            if (f.is_hua && f.hua.layer == Layer::natal) f.hua.layer = layer;
    }
    // The bit is added even when no word moved; reading_answers looks at the decade bit of this
    // mask.
    q.layers = static_cast<std::uint8_t>(q.layers | layer_bit(layer));
}

// Empty pieces are kept: "a\t\tb" gives "a", "" and "b", and a trailing separator gives a last
// empty piece. The pieces are views into `line`, which must outlive them.
std::vector<std::string_view> split(std::string_view line, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(sep, start);
        out.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

Query parse_row_query(std::string_view text, int row, std::string_view what) {
    try {
        return parse_query(text);
    } catch (const QueryError& e) {
        throw QueryError("格局表第 " + std::to_string(row) + " 行的" + std::string(what) + "读不出：" + e.what());
    }
}

// Tells whether a reading can be judged with the layers at hand. It must refuse every timed
// reading when `layers` is null, because find_patterns then has no timed Answers to use; the
// needs_moment test here matches the one that sets `timed` in join_forms.
bool reading_answers(const PatternReading& r, const core::Yunxian* layers) {
    if (!r.query.needs_moment() && !(r.broken && r.broken->needs_moment())) return true;
    if (layers == nullptr) return false;
    const bool decade = ((r.query.layers | (r.broken ? r.broken->layers : 0)) & layer_bit(Layer::decade)) != 0;
    return !decade || layers->decade.has_value();
}

// `from` appended to `into`, sharing its star slots; the root of `from` there.
int join_query(Query& into, const Query& from) {
    // slot[k] is where star k of `from` ends up in `into`. With A, B there and B, C coming, B
    // reuses slot 1 and C is appended as slot 2. A slot is shared only when star, major and moving
    // all agree, and the three arrays grow together to stay parallel.
    std::vector<int> slot(from.stars.size());
    for (std::size_t k = 0; k < from.stars.size(); ++k) {
        std::size_t j = 0;
        while (j < into.stars.size() &&
               !(into.stars[j] == from.stars[k] && into.major[j] == from.major[k] && into.moving[j] == from.moving[k]))
            ++j;
        if (j == into.stars.size()) {
            into.stars.push_back(from.stars[k]);
            into.major.push_back(from.major[k]);
            into.moving.push_back(from.moving[k]);
        }
        slot[k] = static_cast<int>(j);
    }
    // Taken before anything is appended, as these are the offsets for the copied indices. With 5
    // terms and 8 nodes already in `into`, term 2 of `from` becomes 7, kid 0 becomes 8 and root 3
    // is returned as 11.
    const int terms = static_cast<int>(into.terms.size());
    const int nodes = static_cast<int>(into.nodes.size());
    for (Term t : from.terms) {
        for (int& k : t.stars) k = slot[static_cast<std::size_t>(k)];
        for (FlankItem& f : t.flank)
            if (!f.is_hua && f.star >= 0) f.star = slot[static_cast<std::size_t>(f.star)];
        into.terms.push_back(std::move(t));
    }
    for (Node n : from.nodes) {
        if (n.kind == Node::Kind::term) n.term += terms;
        for (int& kid : n.kids) kid += nodes;
        into.nodes.push_back(std::move(n));
    }
    into.layers = static_cast<std::uint8_t>(into.layers | from.layers);
    into.flights = into.flights || from.flights;
    // into.root is left alone; a joined query has many roots, each kept by its reading.
    return from.root + nodes;
}

// A form of the table with its readings: on 命宫 and, for 命或身, on 身宫;
// then, unless natal only, on the decade and the year.
PatternForm make_form(std::string name, std::string label, std::string scope, bool natal_only, const Query& query,
                      const std::optional<Query>& broken) {
    PatternForm form;
    form.name = std::move(name);
    form.label = std::move(label);
    form.scope = std::move(scope);
    form.natal_only = natal_only;
    const bool both = form.scope == "命或身";
    // The breaking condition is shifted exactly like the main one, so both speak of the same
    // palace and layer. `query` and `broken` are copied for each reading and stay as written.
    const auto add = [&](Layer layer, bool body) {
        PatternReading r{layer, body, query, broken};
        if (body) {
            read_on_body(r.query);
            if (r.broken) read_on_body(*r.broken);
        }
        if (layer != Layer::natal) {
            read_on_layer(r.query, layer);
            if (r.broken) read_on_layer(*r.broken, layer);
        }
        form.readings.push_back(std::move(r));
    };
    // A 命或身 form that is not natal only gets four readings: natal 命宫, natal 身宫, decade, year. A
    // natal-only form of another scope gets just the first.
    add(Layer::natal, false);
    if (both) add(Layer::natal, true);
    // A layer has no 身宫: a 命或身 form is read there on the layer's 命宫.
    if (!form.natal_only)
        for (Layer layer : {Layer::decade, Layer::year}) add(layer, false);
    return form;
}

// Joins the readings of forms[from…] into the table's two queries.
void join_forms(PatternTable& table, std::size_t from) {
    // Starts at `from` so that forms joined earlier are not appended a second time.
    for (std::size_t i = from; i < table.forms.size(); ++i)
        for (PatternReading& r : table.forms[i].readings) {
            // One Answers object judges both roots of a reading, so both conditions go into the
            // same joined query; a breaking condition that needs a moment makes the whole reading
            // timed.
            r.timed = r.query.needs_moment() || (r.broken && r.broken->needs_moment());
            Query& joined = r.timed ? table.timed : table.natal;
            r.root = join_query(joined, r.query);
            if (r.broken) r.broken_root = join_query(joined, *r.broken);
        }
}

}  // namespace

// Rows are counted from 1 with comments and blank lines included, so an error names the line as an
// editor shows it. One bad row throws QueryError and no table is returned.
PatternTable read_pattern_table(std::string_view tsv) {
    PatternTable table;
    int row = 0;
    for (std::string_view line : split(tsv, '\n')) {
        ++row;
        if (line.empty() || line.front() == '#') continue;
        const std::vector<std::string_view> cells = split(line, '\t');
        // A row without a breaking condition still needs its fifth tab, since the empty last cell
        // is counted.
        if (cells.size() != 6) throw QueryError("格局表第 " + std::to_string(row) + " 行应有 6 栏");
        const Query query = parse_row_query(cells[4], row, "条件");
        std::optional<Query> broken;
        if (!cells[5].empty()) broken = parse_row_query(cells[5], row, "破格条件");
        table.forms.push_back(make_form(std::string(cells[0]), std::string(cells[1]), std::string(cells[2]),
                                        cells[3] == "natal", query, broken));
    }
    join_forms(table, 0);
    return table;
}

// Parsed on the first call and kept for the rest of the process, so pointers into its forms stay
// valid. Initialisation of a local static is thread-safe, and is tried again at the next call if
// it throws.
const PatternTable& builtin_patterns() {
    static const PatternTable table = read_pattern_table(BUILTIN_TABLE);
    return table;
}

// Returns the first refusal found, name before condition, or nullopt when the pattern can be kept.
// `others` must not contain the pattern being edited, or it would clash with its own name.
std::optional<PatternRefusal> check_user_pattern(const UserPattern& p, const std::vector<UserPattern>& others) {
    const std::size_t length = char_count(p.name);
    if (trim(p.name).empty()) return PatternRefusal{"name", "格局名称不能为空"};
    // Names are compared exactly below, so surrounding blanks would let a near-duplicate through.
    if (trim(p.name) != p.name) return PatternRefusal{"name", "格局名称前后不能有空白"};
    if (length > USER_PATTERN_NAME_MAX)
        return PatternRefusal{"name", "格局名称最多 " + std::to_string(USER_PATTERN_NAME_MAX) + " 个字，这个有 " +
                                          std::to_string(length) + " 个字"};
    for (const PatternForm& form : builtin_patterns().forms)
        if (form.name == p.name) return PatternRefusal{"name", "已有内置格局“" + p.name + "”，请换一个名称"};
    for (const UserPattern& other : others)
        if (other.name == p.name) return PatternRefusal{"name", "已有自定格局“" + p.name + "”，请换一个名称"};
    if (trim(p.query).empty()) return PatternRefusal{"query", "格局条件不能为空"};
    try {
        // Parsed only to see whether it throws; the result is dropped and with_user_patterns
        // parses the text again.
        parse_query(p.query);
    } catch (const QueryError& e) {
        return PatternRefusal{"query", e.what()};
    }
    return std::nullopt;
}

// Works on a copy of the built-in table. join_query only appends, so the roots already stored in
// the copied readings stay right while the user's forms are joined behind them.
PatternTable with_user_patterns(const std::vector<UserPattern>& patterns) {
    PatternTable table = builtin_patterns();
    const std::size_t from = table.forms.size();
    for (const UserPattern& p : patterns) {
        try {
            // parse_query throws before push_back runs, so a refused pattern leaves no half-made
            // form behind.
            table.forms.push_back(make_form(p.name, "", "全盘", false, parse_query(p.query), std::nullopt));
            table.forms.back().user = true;
        } catch (const QueryError&) {
            // Read when it was kept; a later reading of the language refuses it: left out.
        }
    }
    join_forms(table, from);
    return table;
}

// The hits point into `table`: it must outlive them, and its forms must not be added to meanwhile.
// They come by layer, natal then decade then year, and in table order within a layer.
std::vector<PatternHit> find_patterns(const PatternTable& table, const core::Chart& chart,
                                      const core::Yunxian* layers) {
    static const Options options{};
    Answers natal(table.natal, chart, nullptr, options);
    std::optional<Answers> timed;
    if (layers) timed.emplace(table.timed, chart, layers, options);
    std::vector<PatternHit> out;
    for (Layer layer : {Layer::natal, Layer::decade, Layer::year})
        for (const PatternForm& form : table.forms)
            for (const PatternReading& r : form.readings) {
                if (r.layer != layer || !reading_answers(r, layers)) continue;
                // Dereferencing `timed` relies on reading_answers having refused timed readings
                // when there are no layers.
                Answers& answers = r.timed ? *timed : natal;
                // Most forms fail: answer first without gathering evidence.
                if (!answers.node(r.root)) continue;
                PatternHit hit;
                answers.node(r.root, &hit.evidence);
                hit.form = &form;
                hit.reading = &r;
                hit.query = r.timed ? &table.timed : &table.natal;
                // A broken pattern is still reported, with `broken` set and its evidence in
                // broken_by. A negative root means the form has no breaking condition.
                if (r.broken_root >= 0) hit.broken = answers.node(r.broken_root, &hit.broken_by);
                out.push_back(std::move(hit));
            }
    return out;
}

// The body test comes first because a 命或身 form has readings on both palaces. Other scopes are
// returned as a view into the form, valid only as long as the form is.
std::string_view reading_palace(const PatternForm& form, const PatternReading& reading) {
    if (reading.body) return "身宫";
    if (form.scope == "命" || form.scope == "命或身") return "命宫";
    return form.scope;
}

}  // namespace ziwei::app::query
