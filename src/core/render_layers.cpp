/*
 * Writes computed time layers and palace flights out as text, turning indexes into words through
 * the name tables. layer_line draws the decade, minor limit and year, whose moving stars the
 * caller adds; fine_lines draws month, day and hour with their stars included. The helpers leave
 * the closing line feed to the render functions, which put none at the end.
 */
#include "core/render_layers.hpp"

#include <chrono>

#include "core/calendar.hpp"
#include "core/constants.hpp"
#include "core/sihua.hpp"

namespace ziwei::core {

namespace {

// A negative index stands for no branch and is drawn as a dash; other values index DI_ZHI directly
// and must be 0 to 11.
std::string_view branch_or_dash(int b) { return b < 0 ? std::string_view("—") : DI_ZHI[b]; }

// "己丑  化禄 武曲  化权 贪狼  化科 天梁  化忌 文曲"
std::string layer_line(const YunxianLayer& layer) {
    std::string out;
    out.append(TIAN_GAN[layer.stem]).append(DI_ZHI[layer.branch]);
    for (int k = 0; k < 4; ++k) out.append("  化").append(SIHUA_ORDER[k]).append(" ").append(layer.sihua[k]);
    return out;
}

// "    运魁 子  运钺 申  …"
std::string stars_line(const MovingStars& stars, const std::array<std::string_view, MOVING_STAR_COUNT>& names) {
    std::string out = "    ";
    for (int i = 0; i < MOVING_STAR_COUNT; ++i) {
        if (i > 0) out.append("  ");
        out.append(names[i]).append(" ").append(branch_or_dash(stars[i]));
    }
    return out;
}

// "流月 5月 壬午 命宫 未  化禄 天梁  …" and its moving stars on the next line.
std::string fine_lines(std::string_view title, const std::string& when, const FineLayer& layer,
                       const std::array<std::string_view, MOVING_STAR_COUNT>& names) {
    std::string out(title);
    // ganzhi is the pillar's place among the sixty pairs, separate from branch, the 命宫: 壬午 may go
    // with 未.
    out.append(" ").append(when).append(" ").append(JIA_ZI[static_cast<std::size_t>(layer.ganzhi)]);
    out.append(" 命宫 ").append(DI_ZHI[layer.branch]);
    for (int k = 0; k < 4; ++k) out.append("  化").append(SIHUA_ORDER[k]).append(" ").append(layer.sihua[k]);
    return out + "\n" + stars_line(layer.stars, names);
}

}  // namespace

std::string render_yunxian_text(const Yunxian& layers) {
    // The day is written as its midnight; the first ten characters are the date and the time after
    // them is dropped.
    const std::string date = format_minutes(LocalDateTime{std::chrono::local_days{layers.at}}).substr(0, 10);
    std::string out = "运限 " + date + "  农历" + std::to_string(layers.lunar_year) + "年 " +
                      JIA_ZI[static_cast<std::size_t>(layers.year_ganzhi)] + "  虚岁" +
                      std::to_string(layers.nominal_age) + "\n";
    if (!layers.decade) {
        out.append("大限 无\n");
    } else if (layers.decade->childhood) {
        out.append("童限 " + std::to_string(layers.decade->start_age) + "岁 " + layer_line(*layers.decade) + "\n");
        out.append(stars_line(layers.decade->stars, DAXIAN_STAR_NAMES) + "\n");
    } else {
        out.append("大限 " + std::to_string(layers.decade->start_age) + "-" + std::to_string(layers.decade->end_age) +
                   "岁 " + layer_line(*layers.decade) + "\n");
        out.append(stars_line(layers.decade->stars, DAXIAN_STAR_NAMES) + "\n");
    }
    out.append("小限 " + layer_line(layers.minor) + "\n");
    out.append("流年 " + layer_line(layers.year) + "\n");
    out.append(stars_line(layers.year.stars, LIUNIAN_STAR_NAMES) + "\n");
    out.append("斗君 ").append(DI_ZHI[layers.doujun]).append("\n");
    std::string month = layers.lunar.month_label();
    // A leap month also shows the month it counts as: with lunar_month 6 the label gains 作6月.
    if (layers.lunar.is_leap_month) month += "作" + std::to_string(layers.lunar_month) + "月";
    out.append(fine_lines("流月", month, layers.month, LIUYUE_STAR_NAMES) + "\n");
    // No line feed here: the hour is optional and brings its own in front.
    out.append(fine_lines("流日", std::to_string(layers.lunar.day) + "日", layers.day, LIURI_STAR_NAMES));
    // Branches repeat every twelve pillars, so 壬午 at 18 gives 18 % 12 = 6, 午; the layer's branch
    // would give its 命宫 instead.
    if (layers.hour)
        out.append("\n" + fine_lines("流时", std::string(DI_ZHI[layers.hour->ganzhi % 12]) + "时", *layers.hour,
                                     LIUSHI_STAR_NAMES));
    return out;
}

std::string render_feixing_text(const std::array<PalaceFlights, 12>& flights) {
    std::string out;
    for (const PalaceFlights& f : flights) {
        if (!out.empty()) out.push_back('\n');
        out.append(PALACE_NAMES[f.palace]).append(" ").append(TIAN_GAN[f.stem]).append(DI_ZHI[f.branch]);
        std::string self;
        for (int k = 0; k < 4; ++k) {
            const Flight& fl = f.flies[k];
            out.append("  ")
                .append(SIHUA_ORDER[k])
                .append(" ")
                .append(fl.star)
                .append("→")
                .append(branch_or_dash(fl.branch));
            // A negative palace means there is none to name, so the branch or its dash stands
            // alone.
            if (fl.palace >= 0) out.append("(").append(PALACE_NAMES[fl.palace]).append(")");
            // Marks gather in SIHUA_ORDER: self[0] and self[3] give 禄忌, and none leaves the text
            // empty for the dash below.
            if (f.self[k]) self.append(SIHUA_ORDER[k]);
        }
        out.append("  自化 ").append(self.empty() ? std::string_view("—") : std::string_view(self));
        out.append("  忌冲 ").append(branch_or_dash(f.chong));
    }
    return out;
}

}  // namespace ziwei::core
