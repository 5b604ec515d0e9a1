/*
 * Casts one chart for each double hour in a span and writes them side by side as JSON, followed by
 * what differs between neighbours. The span, date and query are read first, so their errors come
 * before any casting. The candidates are then held together in one list, since the second half of
 * the reply compares each chart with the one before it. A date the layers cannot be worked out for
 * does not fail the reply; that candidate just has no decade.
 */
#include "app/doc/hour_candidates.hpp"

#include <optional>
#include <vector>

#include "app/doc/chart_request.hpp"
#include "app/doc/layer_document.hpp"
#include "app/doc/query_answer.hpp"
#include "app/util/json_writer.hpp"
#include "app/util/text.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/yunxian.hpp"

namespace ziwei::app {

namespace {

// Thirteen, not twelve, because 子 is split in two: index 0 is 早子 at the start of the date and 12
// is 晚子 at its end.
constexpr int HOURS = 13;

int hour_index(std::string_view name) {
    for (int h = 0; h < HOURS; ++h)
        if (name == SHICHEN_VALUES[h]) return h;
    return -1;
}

// The double hours of a span, in order: 上午 the hours that touch 6 to 12
// o'clock (卯 to 午), 下午 those that touch 12 to 18 (午 to 酉), 夜间 those
// from 18 o'clock to 6 (酉 to 晚子, then 早子 to 卯 of the same date).
std::vector<int> hours_of(const std::string& span) {
    std::vector<int> out;
    const auto run = [&](int from, int to) {
        for (int h = from; h <= to; ++h) out.push_back(h);
    };
    if (span.empty() || span == "全部") run(0, 12);
    else if (span == "上午") run(3, 6);
    else if (span == "下午") run(6, 9);
    else if (span == "夜间") {
        // The early hours go in first so that the list stays in rising order within the one date:
        // 0 to 3, then 9 to 12. In the list of changes 卯 (3) and 酉 (9) are therefore neighbours.
        run(0, 3);
        run(9, 12);
    } else if (const std::size_t dash = span.find('-'); dash != std::string::npos) {
        const int from = hour_index(span.substr(0, dash));
        const int to = hour_index(span.substr(dash + 1));
        // "卯-巳" gives 3 and 5, so 3, 4, 5. An unknown name gives -1 and fails one of the two
        // tests, as does a span running backwards; the list then stays empty and the error below
        // is thrown.
        if (from >= 0 && to >= from) run(from, to);
    }
    if (out.empty())
        throw Error("时辰范围（hours）不正确：" + shown_value(span) +
                    "（应为 全部、上午、下午、夜间，或如 卯-巳 的一段，由早到晚）");
    return out;
}

// One hour's chart, with the parameters it was cast from, which the reply repeats.
struct Candidate {
    int hour = 0;
    ParamMap params;
    core::Chart chart;
};

}  // namespace

std::string hour_candidates_from_params(const ParamMap& params) {
    const std::vector<int> hours = hours_of(trim(pick(params, "hours")));
    const core::Date at = read_at_param(params);
    std::optional<query::Query> q;
    query::Options options;
    // A blank query leaves q empty, and the candidates then carry no match member at all.
    if (!trim(pick(params, "q")).empty()) {
        q = read_query(pick(params, "q"));
        options = read_query_options(params);
    }
    std::vector<Candidate> candidates;
    for (int h : hours) {
        Candidate c;
        c.hour = h;
        // The birth's own parameters are carried over. The hour is left out because each candidate
        // sets its own, and the span, date and query because they belong to this reply and not to
        // a chart.
        for (const auto& [name, values] : params)
            if (name != "time" && name != "shichen" && name != "hours" && name != "at" && name != "q" &&
                name != "borrow")
                c.params[name] = values;
        c.params["shichen"] = {SHICHEN_VALUES[h]};
        c.chart = core::build_chart(read_chart_params(c.params).input);
        candidates.push_back(std::move(c));
    }

    JsonWriter w;
    w.begin_object();
    w.key("hours");
    w.begin_array();
    for (const Candidate& c : candidates) {
        const core::Chart& chart = c.chart;
        w.begin_object();
        w.key("shichen");
        w.string(SHICHEN_VALUES[c.hour]);
        w.key("params");
        w.begin_object();
        for (const auto& [name, values] : c.params) {
            w.key(name);
            w.string(values.front());
        }
        w.end_object();
        w.key("ming");
        w.begin_object();
        w.key("branch");
        w.string(chart.palaces[core::PALACE_MING].branch);
        w.key("stars");
        w.begin_array();
        for (const core::Star& s : chart.palaces[core::PALACE_MING].major_stars) w.string(s.name);
        w.end_array();
        w.end_object();
        w.key("shen");
        w.string(chart.shen_branch());
        w.key("ju");
        w.string(chart.ju_name());
        w.key("decade");
        std::optional<core::Yunxian> layers;
        // On an Error layers stays empty: the decade is written as null, and a query is still
        // evaluated, with a null pointer for the layers.
        try {
            layers = core::yunxian(chart, at);
        } catch (const Error&) {
            // a date before the birth: no decade to show
        }
        if (layers && layers->decade) {
            w.begin_object();
            w.key("start_age");
            w.number(layers->decade->start_age);
            w.key("end_age");
            w.number(layers->decade->end_age);
            w.key("branch");
            w.string(core::DI_ZHI[static_cast<std::size_t>(layers->decade->branch)]);
            w.key("childhood");
            w.boolean(layers->decade->childhood);
            w.end_object();
        } else {
            w.null();
        }
        if (q) {
            w.key("match");
            w.boolean(query::evaluate(*q, chart, layers ? &*layers : nullptr, options));
        }
        w.end_object();
    }
    w.end_array();
    w.key("changes");
    w.begin_array();
    // Starts at the second candidate, so n candidates give n - 1 entries and a single hour gives
    // an empty array.
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const core::Chart& a = candidates[i - 1].chart;
        const core::Chart& b = candidates[i].chart;
        w.begin_object();
        w.key("from");
        w.string(SHICHEN_VALUES[candidates[i - 1].hour]);
        w.key("to");
        w.string(SHICHEN_VALUES[candidates[i].hour]);
        w.key("ming_moved");
        w.boolean(a.ming_index != b.ming_index);
        // Palaces are compared by name, not by branch, so a star that keeps its branch is still
        // listed when that branch now bears another palace name.
        w.key("stars");
        w.begin_array();
        // Each major star by the palace it stands in on either chart.
        for (const core::Palace& pa : a.palaces)
            for (const core::Star& s : pa.major_stars)
                for (const core::Palace& pb : b.palaces)
                    for (const core::Star& t : pb.major_stars)
                        if (t.name == s.name && pb.name != pa.name)
                            w.text_object({{"name", s.name}, {"from", pa.name}, {"to", pb.name}});
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.end_object();
    // The view points into the local writer, so the text is copied out before the writer goes.
    return std::string(w.view());
}

}  // namespace ziwei::app
