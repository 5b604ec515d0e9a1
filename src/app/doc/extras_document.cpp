/*
 * Writes the facts a board shows besides the stars as an ordered JSON object. The request path
 * reads the birth and, if one is given, the date, casts the chart, takes the year's branch from
 * its layers, and passes the extras with the chart to the formatter. The formatter computes
 * nothing itself: it copies the engine's views into strings and leaves out the parts it was not
 * given.
 */
#include "app/doc/extras_document.hpp"

#include <optional>
#include <string>

#include "app/doc/chart_request.hpp"
#include "app/doc/layer_document.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/schools.hpp"
#include "core/yunxian.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;

std::string text(std::string_view s) { return std::string(s); }
// b must be a branch index from 0 to 11; there is no value for "none" here.
std::string branch_text(int b) { return text(core::DI_ZHI[static_cast<std::size_t>(b)]); }

}  // namespace

Json extras_to_dict(const core::ChartExtras& extras, const core::Chart* chart) {
    Json out;
    out["ming_zhu"] = text(extras.ming_zhu);
    out["shen_zhu"] = text(extras.shen_zhu);
    out["laiyin"] = branch_text(extras.laiyin);
    out["shengxiao"] = text(extras.shengxiao);
    out["nayin"] = text(extras.nayin);
    out["bazi"] = Json{{"year", text(extras.bazi[0])},
                       {"month", text(extras.bazi[1])},
                       {"day", text(extras.bazi[2])},
                       {"hour", text(extras.bazi[3])}};
    Json palaces = Json::array();
    for (int b = 0; b < 12; ++b) {
        const core::PalaceExtras& p = extras.palaces[static_cast<std::size_t>(b)];
        Json borrowed = Json::array();
        // borrowed is a fixed store of which the first borrowed_count entries count, so the loop
        // stops there and a palace that borrows nothing gets an empty array.
        for (int k = 0; k < p.borrowed_count; ++k) borrowed.push_back(text(p.borrowed[static_cast<std::size_t>(k)]));
        palaces.push_back(Json{{"branch", branch_text(b)},
                               {"changsheng", text(p.changsheng)},
                               {"boshi", text(p.boshi)},
                               {"suiqian", text(p.suiqian)},
                               {"jiangqian", text(p.jiangqian)},
                               {"borrowed", std::move(borrowed)}});
    }
    out["palaces"] = std::move(palaces);
    if (chart) {
        // The centre's words of the chart itself, so that the board writes
        // none of its own.
        out["lunar_words"] = chart->lunar.dated_words();
        out["ju_name"] = text(chart->ju_name());
        out["solar_date_note"] = core::solar_date_lines(*chart);
    }
    // Without a year the member is absent, not null, so a reader must test for its presence.
    if (extras.year) {
        Json year_palaces = Json::array();
        for (int b = 0; b < 12; ++b)
            year_palaces.push_back(Json{{"branch", branch_text(b)},
                                        {"suiqian", text(extras.year->suiqian[static_cast<std::size_t>(b)])},
                                        {"jiangqian", text(extras.year->jiangqian[static_cast<std::size_t>(b)])}});
        out["year"] = Json{{"branch", branch_text(extras.year->branch)}, {"palaces", std::move(year_palaces)}};
    }
    return out;
}

Json extras_from_params(const ParamMap& params) {
    const ChartRequest req = read_chart_params(params);
    // An empty value counts as not given. The test is needed because read_period_moment falls back
    // to today when both are empty, which would add a year nobody asked for.
    const bool dated = !pick(params, "at").empty() || !pick(params, "year").empty();
    // Read before casting, in the order "/api/luck" reads them.
    // (a clock time in `at` is taken as the time-layer route takes it; the
    // rings only read the year).
    const std::optional<core::Date> at = dated ? std::optional(read_period_moment(params).date) : std::nullopt;
    const core::Chart chart = core::build_chart(req.input);
    std::optional<int> year_branch;
    // Cycle index to branch index: 甲辰, 40, gives 40 % 12 = 4, 辰.
    if (at) year_branch = core::yunxian(chart, *at).year_ganzhi % 12;
    return extras_to_dict(core::chart_extras(chart, year_branch), &chart);
}

}  // namespace ziwei::app
