/*
 * Finds the patterns that hold on a chart and writes them as a JSON array or as a section of text.
 * Both forms take their hits from query::find_patterns and differ in where the layers come from:
 * write_patterns casts them itself from the parameters, while patterns_text receives them ready
 * made. The order of the hits is kept in both.
 */
#include "app/doc/pattern_document.hpp"

#include <algorithm>
#include <optional>

#include "app/doc/chart_request.hpp"
#include "app/doc/layer_document.hpp"
#include "app/doc/query_answer.hpp"
#include "app/query/patterns.hpp"
#include "app/util/json_writer.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/yunxian.hpp"

namespace ziwei::app {

namespace {

std::string_view layer_name(query::Layer layer) {
    switch (layer) {
        case query::Layer::decade: return "大限";
        case query::Layer::year: return "流年";
        default: return "本命";
    }
}

}  // namespace

void write_patterns(JsonWriter& w, const core::Chart& chart, const ParamMap& params, const query::PatternTable& table) {
    std::optional<core::Yunxian> layers;
    // Without `at` the optional stays empty and find_patterns gets a null pointer in place of the
    // layers. read_at_moment is then not called, so its refusals arise only when `at` has a value.
    if (!pick(params, "at").empty()) {
        const LayerMoment at = read_at_moment(params);
        layers = core::yunxian(chart, at.date, at.clock);
    }
    const std::vector<query::PatternHit> hits = query::find_patterns(table, chart, layers ? &*layers : nullptr);
    w.begin_array();
    for (const query::PatternHit& hit : hits) {
        w.begin_object();
        w.key("name");
        w.string(hit.form->name);
        if (hit.form->user) {
            w.key("user");
            w.boolean(true);
        }
        w.key("variant");
        if (hit.form->label.empty()) w.null();
        else w.string(hit.form->label);
        w.key("layer");
        w.string(layer_name(hit.reading->layer));
        w.key("palace");
        w.string(query::reading_palace(*hit.form, *hit.reading));
        w.key("broken");
        w.boolean(hit.broken);
        w.key("broken_by");
        // A hit that is not broken still gets the key, with an empty array. The hit's own query is
        // passed because an evidence term is an index into that query's terms.
        write_evidence(w, *hit.query, chart, hit.broken ? hit.broken_by : std::vector<query::Evidence>{});
        w.key("evidence");
        write_evidence(w, *hit.query, chart, hit.evidence);
        w.end_object();
    }
    w.end_array();
}

std::string patterns_text(const core::Chart& chart, const core::Yunxian* layers, const query::PatternTable& table) {
    const auto palace_name = [&](int branch) {
        // Palaces are stored against the order of the branches, counted from the palace at
        // ming_index: with ming_index 2, branch 2 gives palace 0, and branch 5 gives -3, which mod
        // 12 is palace 9.
        return chart.palaces[static_cast<std::size_t>(core::mod(chart.ming_index - branch, 12))].name;
    };
    const auto stars = [&](std::string& out, const std::vector<query::Evidence>& evidence) {
        std::vector<query::EvidenceStar> seen;
        for (const query::Evidence& e : evidence)
            for (const query::EvidenceStar& st : e.stars) {
                // A star two terms rest on is named once.
                if (std::find(seen.begin(), seen.end(), st) != seen.end()) continue;
                // The colon opens the list and later stars get "、", so this test must come before
                // the push_back. Evidence without stars adds nothing, not even the colon.
                out.append(seen.empty() ? "：" : "、").append(st.name).append(" ");
                seen.push_back(st);
                out.append(palace_name(st.branch)).append(core::DI_ZHI[static_cast<std::size_t>(st.branch)]);
            }
    };
    std::string out = "格局";
    query::Layer shown = query::Layer::month;  // no layer yet
    const std::vector<query::PatternHit> hits = query::find_patterns(table, chart, layers);
    for (const query::PatternHit& hit : hits) {
        // A heading is written whenever the layer changes, so the hits must come grouped by layer;
        // a layer that returned after another would be headed twice.
        if (hit.reading->layer != shown) {
            shown = hit.reading->layer;
            out.append("\n").append(layer_name(shown));
        }
        out.append("\n  ").append(hit.form->name);
        if (!hit.form->label.empty()) out.append(" · ").append(hit.form->label);
        out.append("（").append(query::reading_palace(*hit.form, *hit.reading));
        out.append(hit.form->user ? "，自定）" : "）");
        stars(out, hit.evidence);
        if (hit.broken) {
            out.append("；破格");
            stars(out, hit.broken_by);
        }
    }
    if (hits.empty()) out.append("\n  （无）");
    return out;
}

std::string patterns_reply_from_params(const ParamMap& params, const query::PatternTable& table) {
    const ChartRequest req = read_chart_params(params);
    const core::Chart chart = core::build_chart(req.input);
    JsonWriter w;
    w.begin_object();
    w.key("patterns");
    // write_patterns writes only the array, so the key has to be written before it.
    write_patterns(w, chart, params, table);
    w.end_object();
    return std::string(w.view());
}

}  // namespace ziwei::app
