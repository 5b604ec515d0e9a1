/*
 * Answers one query about one chart. The text is parsed into a query, evaluated against the chart
 * and, if the query needs them, the layers of a moment, and the match is written with its
 * evidence. write_evidence stands apart from the answer so that other replies can write evidence
 * in the same shape.
 */
#include "app/doc/query_answer.hpp"

#include <optional>

#include "app/doc/chart_request.hpp"
#include "app/doc/layer_document.hpp"
#include "app/util/json.hpp"
#include "app/util/text.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/yunxian.hpp"

namespace ziwei::app {

query::Query read_query(std::string_view q) {
    const std::string text = trim(q);
    if (text.empty()) throw query::QueryError("查询（q）不能为空");
    // The text is trimmed first, so blanks before the brace do not turn a JSON query into a text
    // one.
    if (text.front() == '{') {
        const std::optional<nlohmann::ordered_json> form = read_json(text);
        if (!form) throw query::QueryError("查询 JSON 读不出：不是一个 JSON 对象");
        return query::parse_query_json(*form);
    }
    return query::parse_query(text);
}

query::Options read_query_options(const ParamMap& params) {
    const std::string borrow = pick(params, "borrow", "0");
    if (borrow != "0" && borrow != "1") throw Error("借对宫（borrow）应为 0 或 1：" + shown_value(borrow));
    return {borrow == "1"};
}

QueryAnswer answer_query(const query::Query& q, const core::Chart& chart, const ParamMap& params,
                         const query::Options& options, bool with_evidence) {
    QueryAnswer out;
    std::optional<core::Yunxian> layers;
    // `at` is looked at only when the query has need of it; for other queries a bad value there is
    // not refused.
    if (q.needs_moment()) {
        if (pick(params, "at").empty()) throw Error(std::string(query::QUERY_NEEDS_MOMENT));
        const LayerMoment at = read_at_moment(params);
        layers = core::yunxian(chart, at.date, at.clock);
    }
    // A null evidence pointer asks for the match alone, and out.evidence then stays empty.
    out.match = query::evaluate(q, chart, layers ? &*layers : nullptr, options,
                                with_evidence ? &out.evidence : nullptr);
    return out;
}

void write_query_answer(JsonWriter& w, const query::Query& q, const core::Chart& chart, const QueryAnswer& answer) {
    w.key("match");
    w.boolean(answer.match);
    w.key("evidence");
    write_evidence(w, q, chart, answer.evidence);
}

void write_evidence(JsonWriter& w, const query::Query& q, const core::Chart& chart,
                    const std::vector<query::Evidence>& evidence) {
    const auto palace_name = [&](int branch) {
        // The index runs against the branches: with ming_index 4, branch 1 is palace 3, and branch
        // 6 gives -2, which wraps to palace 10.
        return chart.palaces[static_cast<std::size_t>(core::mod(chart.ming_index - branch, 12))].name;
    };
    w.begin_array();
    for (const query::Evidence& e : evidence) {
        w.begin_object();
        w.key("term");
        // e.term is an index into q.terms, so `q` must be the query the evidence was found with.
        w.string(query::term_text(q, q.terms[static_cast<std::size_t>(e.term)]));
        w.key("stars");
        w.begin_array();
        for (const query::EvidenceStar& s : e.stars)
            w.text_object({{"name", s.name},
                           {"palace", palace_name(s.branch)},
                           {"branch", core::DI_ZHI[static_cast<std::size_t>(s.branch)]}});
        w.end_array();
        w.key("palaces");
        w.begin_array();
        for (int b : e.palaces)
            w.text_object({{"name", palace_name(b)}, {"branch", core::DI_ZHI[static_cast<std::size_t>(b)]}});
        w.end_array();
        w.end_object();
    }
    w.end_array();
}

std::string query_reply_from_params(const ParamMap& params, bool* match) {
    // The birth is read first, then the query, then the options, so with several bad parameters
    // the first in that order is the one reported. `at` is read last, inside answer_query, once
    // the chart is cast.
    const ChartRequest req = read_chart_params(params);
    const query::Query q = read_query(pick(params, "q"));
    const query::Options options = read_query_options(params);
    const core::Chart chart = core::build_chart(req.input);
    const QueryAnswer answer = answer_query(q, chart, params, options);
    // Set only after the answer is found; when something throws, the caller's value is left as it
    // was.
    if (match) *match = answer.match;
    JsonWriter w;
    w.begin_object();
    write_query_answer(w, q, chart, answer);
    w.end_object();
    return std::string(w.view());
}

}  // namespace ziwei::app
