#include "app/doc/layer_document.hpp"

#include <ctime>
#include <string>

#include "app/doc/document.hpp"
#include "app/util/numbers.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/error.hpp"
#include "core/lunisolar.hpp"
#include "core/sihua.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;
namespace chrono = std::chrono;

std::string branch_text(int b) { return b < 0 ? std::string() : std::string(core::DI_ZHI[b]); }

core::Date today_local() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return core::Date{chrono::year{local.tm_year + 1900}, chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                      chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

// Member names of a four-transformation object: the marks themselves.
Json sihua_object(const std::array<std::string_view, 4>& stars) {
    Json out = Json::object();
    for (int k = 0; k < 4; ++k) out[std::string(core::SIHUA_ORDER[k])] = std::string(stars[k]);
    return out;
}

Json stars_object(const core::MovingStars& stars, const std::array<std::string_view, core::MOVING_STAR_COUNT>& names) {
    Json out = Json::object();
    for (int i = 0; i < core::MOVING_STAR_COUNT; ++i) out[std::string(names[i])] = branch_text(stars[i]);
    return out;
}

// branch and stem; the decade's ages go between them and the rest.
Json layer_head(const core::YunxianLayer& layer) {
    return Json{{"branch", branch_text(layer.branch)}, {"stem", std::string(core::TIAN_GAN[layer.stem])}};
}

void layer_tail(Json& out, const core::YunxianLayer& layer) {
    out["sihua"] = sihua_object(layer.sihua);
    Json names = Json::array();
    for (auto name : layer.palace_names) names.push_back(std::string(name));
    out["palace_names"] = std::move(names);
}

}  // namespace

core::Date read_at_param(const ParamMap& params) {
    const std::string text = pick(params, "at");
    if (text.empty()) return today_local();
    auto date = read_date(text);
    if (!date) throw Error("流年日期格式不正确：" + text);
    return *date;
}

core::Date read_period_param(const ParamMap& params) {
    const std::string text = pick(params, "year");
    if (text.empty()) return read_at_param(params);
    if (!pick(params, "at").empty()) throw Error("流年年份与流年日期只能给一个");
    const auto year = read_integer(text, OutOfRange::fail);
    if (!year || *year < 1 || *year > 9999) throw Error("流年年份不正确：" + text);
    return core::lunar_to_solar(static_cast<int>(*year), 1, 1);
}

Json luck_to_dict(const core::Yunxian& layers) {
    Json out;
    out["at"] = date_text(layers.at);
    out["lunar_year"] = layers.lunar_year;
    out["year_ganzhi"] = core::JIA_ZI[static_cast<std::size_t>(layers.year_ganzhi)];
    out["nominal_age"] = layers.nominal_age;
    if (layers.decade) {
        const core::DaxianLayer& d = *layers.decade;
        Json decade = layer_head(d);
        decade["start_age"] = d.start_age;
        decade["end_age"] = d.end_age;
        decade["childhood"] = d.childhood;
        layer_tail(decade, d);
        decade["stars"] = stars_object(d.stars, core::DAXIAN_STAR_NAMES);
        out["decade"] = std::move(decade);
    } else {
        out["decade"] = nullptr;
    }
    Json minor = layer_head(layers.minor);
    layer_tail(minor, layers.minor);
    out["minor"] = std::move(minor);
    Json year = layer_head(layers.year);
    layer_tail(year, layers.year);
    year["stars"] = stars_object(layers.year.stars, core::LIUNIAN_STAR_NAMES);
    out["year"] = std::move(year);
    return out;
}

Json decades_to_dict(const std::vector<core::DaxianSpan>& spans) {
    Json out = Json::array();
    for (const core::DaxianSpan& span : spans) {
        Json years = Json::array();
        for (const core::LifeYear& y : span.years)
            years.push_back(Json{{"year", y.year},
                                 {"ganzhi", core::JIA_ZI[static_cast<std::size_t>(y.ganzhi)]},
                                 {"age", y.age}});
        out.push_back(Json{{"start_age", span.start_age},
                           {"end_age", span.end_age},
                           {"branch", span.branch < 0 ? Json(nullptr) : Json(branch_text(span.branch))},
                           {"childhood", span.childhood},
                           {"years", std::move(years)}});
    }
    return out;
}

Json flying_to_dict(const std::array<core::PalaceFlights, 12>& flights) {
    Json palaces = Json::array();
    for (const core::PalaceFlights& f : flights) {
        Json flies = Json::object();
        Json self = Json::array();
        for (int k = 0; k < 4; ++k) {
            const core::Flight& fl = f.flies[k];
            const std::string mark(core::SIHUA_ORDER[k]);
            flies[mark] = Json{{"star", std::string(fl.star)},
                               {"branch", fl.branch < 0 ? Json(nullptr) : Json(branch_text(fl.branch))},
                               {"palace", fl.palace < 0 ? Json(nullptr) : Json(std::string(core::PALACE_NAMES[fl.palace]))}};
            if (f.self[k]) self.push_back(mark);
        }
        palaces.push_back(Json{{"name", std::string(core::PALACE_NAMES[f.palace])},
                               {"branch", branch_text(f.branch)},
                               {"stem", std::string(core::TIAN_GAN[f.stem])},
                               {"flies", std::move(flies)},
                               {"self", std::move(self)},
                               {"chong", f.chong < 0 ? Json(nullptr) : Json(branch_text(f.chong))}});
    }
    return Json{{"palaces", std::move(palaces)}};
}

Json luck_from_params(const ParamMap& params) {
    const ChartRequest req = read_chart_params(params);
    const core::Date at = read_period_param(params);
    return luck_to_dict(core::yunxian(core::build_chart(req.input), at));
}

Json luck_reply_from_params(const ParamMap& params) {
    const ChartRequest req = read_chart_params(params);
    const core::Date at = read_period_param(params);
    const core::Chart chart = core::build_chart(req.input);
    Json out = luck_to_dict(core::yunxian(chart, at));
    out["decades"] = decades_to_dict(core::daxian_spans(chart));
    return out;
}

Json flying_from_params(const ParamMap& params) {
    const ChartRequest req = read_chart_params(params);
    const std::string layer = pick(params, "layer", "natal");
    if (layer == "natal") return flying_to_dict(core::feixing(core::build_chart(req.input)));
    if (layer != "decade" && layer != "year") throw Error("飞化层次不正确：" + layer);
    const core::Date at = read_period_param(params);
    const core::Chart chart = core::build_chart(req.input);
    const core::Yunxian layers = core::yunxian(chart, at);
    // Each layer's 命宫 flies from the layer's stem (see core/feixing).
    if (layer == "year") return flying_to_dict(core::feixing(chart, core::StemOverride{layers.year.branch, layers.year.stem}));
    if (!layers.decade) throw Error("流年日期已过最后一个大限：" + date_text(at));
    return flying_to_dict(core::feixing(chart, core::StemOverride{layers.decade->branch, layers.decade->stem}));
}

}  // namespace ziwei::app
