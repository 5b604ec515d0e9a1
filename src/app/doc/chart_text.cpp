/*
 * Turns request parameters into a plain-text chart, built up as one string with a blank line
 * between sections. The layers are computed once, when a layer is chosen, and then serve the
 * layer's own lines, the year's branch for the rings and the patterns section. The helpers end
 * without a line feed, so the code that joins their lines puts one between them, and the finished
 * text gets its last one at the very end.
 */
#include "app/doc/chart_text.hpp"

#include <optional>

#include "app/doc/chart_request.hpp"
#include "app/doc/layer_document.hpp"
#include "app/doc/pattern_document.hpp"
#include "app/util/text.hpp"
#include "base/error.hpp"
#include "core/calendar.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/extras.hpp"
#include "core/render.hpp"
#include "core/sihua.hpp"

namespace ziwei::app {

namespace {

// "己丑  化禄 武曲  化权 贪狼  化科 天梁  化忌 文曲"
std::string sihua_line(const core::YunxianLayer& layer) {
    std::string out;
    out.append(core::TIAN_GAN[layer.stem]).append(core::DI_ZHI[layer.branch]);
    for (int k = 0; k < 4; ++k) out.append("  化").append(core::SIHUA_ORDER[k]).append(" ").append(layer.sihua[k]);
    return out;
}

// "    运魁 子  运钺 申  …"
std::string stars_line(const core::MovingStars& stars,
                       const std::array<std::string_view, core::MOVING_STAR_COUNT>& names) {
    std::string out = "    ";
    for (int i = 0; i < core::MOVING_STAR_COUNT; ++i) {
        if (i > 0) out.append("  ");
        // A negative index means the star has no branch. It is tested before the lookup, so DI_ZHI
        // is not indexed with it, and the dash keeps the star's name in the row.
        out.append(names[i]).append(" ").append(stars[i] < 0 ? std::string_view("—") : core::DI_ZHI[stars[i]]);
    }
    return out;
}

// "    子 命宫  丑 父母  …" from 子 to 亥.
std::string names_line(const core::YunxianLayer& layer) {
    std::string out = "    ";
    for (int b = 0; b < 12; ++b) {
        if (b > 0) out.append("  ");
        out.append(core::DI_ZHI[b]).append(" ").append(layer.palace_names[b]);
    }
    return out;
}

}  // namespace

TextLayer read_text_layer(const ParamMap& params) {
    const std::string layer = pick(params, "layer");
    if (layer.empty()) return TextLayer::none;
    if (layer == "decade") return TextLayer::decade;
    if (layer == "year") return TextLayer::year;
    throw Error("时间层次（layer）不正确：" + layer + "（应为 decade 或 year）");
}

std::string render_layer_text(const core::Yunxian& layers, TextLayer layer) {
    std::string out = "运限 " + date_text(layers.at) + "  农历" + std::to_string(layers.lunar_year) + "年 " +
                      std::string(core::JIA_ZI[static_cast<std::size_t>(layers.year_ganzhi)]) + "  虚岁" +
                      std::to_string(layers.nominal_age) + "\n";
    if (layer == TextLayer::year) {
        out.append("流年 " + sihua_line(layers.year) + "\n");
        out.append(stars_line(layers.year.stars, core::LIUNIAN_STAR_NAMES) + "\n");
        out.append(names_line(layers.year));
        return out;
    }
    // Any layer but the year lands here, TextLayer::none too, so the caller must sort that one out
    // first.
    if (!layers.decade) return out + "大限 无";
    const core::DaxianLayer& d = *layers.decade;
    if (d.childhood) out.append("童限 " + std::to_string(d.start_age) + "岁 " + sihua_line(d) + "\n");
    else
        out.append("大限 " + std::to_string(d.start_age) + "-" + std::to_string(d.end_age) + "岁 " + sihua_line(d) +
                   "\n");
    out.append(stars_line(d.stars, core::DAXIAN_STAR_NAMES) + "\n");
    out.append(names_line(d));
    return out;
}

std::string chart_text_from_params(const ParamMap& params, const query::PatternTable& table) {
    // Read ahead of the birth, so a wrong layer is reported before any fault in the birth
    // parameters and before a chart is cast.
    const TextLayer layer = read_text_layer(params);
    const ChartRequest req = read_chart_params(params);
    const core::Chart chart = core::build_chart(req.input);
    std::string out = core::render_text(chart);
    // `patterns=1` adds the 格局 section; without it the text is as it always was.
    const std::string patterns = pick(params, "patterns", "0");
    if (patterns != "0" && patterns != "1") throw Error("格局（patterns）应为 0 或 1：" + shown_value(patterns));
    std::optional<int> year_branch;
    // Declared outside the branch below because the patterns section takes a pointer to it later;
    // with no layer chosen that pointer is null.
    std::optional<core::Yunxian> layers;
    if (layer != TextLayer::none) {
        layers = core::yunxian(chart, read_period_moment(params).date);
        out += "\n\n" + render_layer_text(*layers, layer);
        // The place in the cycle of sixty, taken modulo 12, is the branch: 甲辰 is 40, and 40 % 12 =
        // 4 is 辰. For the decade layer it stays empty.
        if (layer == TextLayer::year) year_branch = layers->year_ganzhi % 12;
    }
    out += "\n\n" + core::render_extras_text(chart, core::chart_extras(chart, year_branch));
    if (patterns == "1") out += "\n\n" + patterns_text(chart, layers ? &*layers : nullptr, table);
    out.push_back('\n');
    return out;
}

}  // namespace ziwei::app
