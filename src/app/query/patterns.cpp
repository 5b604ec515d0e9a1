#include "app/query/patterns.hpp"

#include <cstddef>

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
    for (Term& t : q.terms) {
        for (PalaceRef* p : {&t.palace, &t.target})
            if (p->kind == PalaceRef::Kind::named && p->layer == Layer::natal) p->layer = layer;
        if (t.hua.layer == Layer::natal) t.hua.layer = layer;
        for (FlankItem& f : t.flank)
            if (f.is_hua && f.hua.layer == Layer::natal) f.hua.layer = layer;
    }
    q.layers = static_cast<std::uint8_t>(q.layers | layer_bit(layer));
}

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

bool reading_answers(const PatternReading& r, const core::Yunxian* layers) {
    if (!r.query.needs_moment() && !(r.broken && r.broken->needs_moment())) return true;
    if (layers == nullptr) return false;
    const bool decade = ((r.query.layers | (r.broken ? r.broken->layers : 0)) & layer_bit(Layer::decade)) != 0;
    return !decade || layers->decade.has_value();
}

}  // namespace

std::vector<PatternForm> read_pattern_table(std::string_view tsv) {
    std::vector<PatternForm> out;
    int row = 0;
    for (std::string_view line : split(tsv, '\n')) {
        ++row;
        if (line.empty() || line.front() == '#') continue;
        const std::vector<std::string_view> cells = split(line, '\t');
        if (cells.size() != 6) throw QueryError("格局表第 " + std::to_string(row) + " 行应有 6 栏");
        PatternForm form;
        form.name = std::string(cells[0]);
        form.label = std::string(cells[1]);
        form.scope = std::string(cells[2]);
        form.natal_only = cells[3] == "natal";
        const Query query = parse_row_query(cells[4], row, "条件");
        std::optional<Query> broken;
        if (!cells[5].empty()) broken = parse_row_query(cells[5], row, "破格条件");
        const bool both = form.scope == "命或身";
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
        add(Layer::natal, false);
        if (both) add(Layer::natal, true);
        // A layer has no 身宫: a 命或身 form is read there on the layer's 命宫.
        if (!form.natal_only)
            for (Layer layer : {Layer::decade, Layer::year}) add(layer, false);
        out.push_back(std::move(form));
    }
    return out;
}

const std::vector<PatternForm>& builtin_patterns() {
    static const std::vector<PatternForm> forms = read_pattern_table(BUILTIN_TABLE);
    return forms;
}

std::vector<PatternHit> find_patterns(const std::vector<PatternForm>& forms, const core::Chart& chart,
                                      const core::Yunxian* layers) {
    std::vector<PatternHit> out;
    for (Layer layer : {Layer::natal, Layer::decade, Layer::year})
        for (const PatternForm& form : forms)
            for (const PatternReading& r : form.readings) {
                if (r.layer != layer || !reading_answers(r, layers)) continue;
                PatternHit hit;
                if (!evaluate(r.query, chart, layers, {}, &hit.evidence)) continue;
                hit.form = &form;
                hit.reading = &r;
                if (r.broken) hit.broken = evaluate(*r.broken, chart, layers, {}, &hit.broken_by);
                out.push_back(std::move(hit));
            }
    return out;
}

std::string_view reading_palace(const PatternForm& form, const PatternReading& reading) {
    if (reading.body) return "身宫";
    if (form.scope == "命" || form.scope == "命或身") return "命宫";
    return form.scope;
}

}  // namespace ziwei::app::query
