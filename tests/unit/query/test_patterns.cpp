// 格局 found on cast charts. The worked charts below were read off their
// boards by hand:
//   1990-05-12 08:30 male: 命宫 丑 太阳 太阴 天魁; 迁移 未 天钺; 禄存 天马 at 申;
//     紫微 天相 at 辰.
//   1990-01-09 14:00 male (己巳 year): 命宫 午 紫微 地劫 禄存; 官禄 戌 廉贞 天府 火星.
//   1990-03-03 18:00 male (庚午 year): 命宫 午 紫微; 财帛 寅 地空; 迁移 子 铃星;
//     官禄 戌 火星.
//   1990-01-09 14:00 male again: 身宫 申 (福德) 破军.
// The later cases of the table carry their own board reading: the stars and
// palaces that make each form or just fail.
// Beside them, the readings on 身宫 and on the layers are checked against the
// list's own rule, applied to the query's text, on 400 births.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/doc/chart_request.hpp"
#include "app/doc/layer_document.hpp"
#include "app/query/patterns.hpp"
#include "core/chart.hpp"
#include "core/yunxian.hpp"

namespace {

namespace q = ziwei::app::query;
using ziwei::app::ParamMap;

ziwei::core::Chart cast(const std::string& date, const std::string& time, const std::string& gender = "male") {
    return ziwei::core::build_chart(
        ziwei::app::read_chart_params(ParamMap{{"date", {date}}, {"time", {time}}, {"gender", {gender}}}).input);
}

ziwei::core::Yunxian layers_at(const ziwei::core::Chart& chart, const std::string& at) {
    const auto m = ziwei::app::read_at_moment(ParamMap{{"at", {at}}});
    return ziwei::core::yunxian(chart, m.date, m.clock);
}

const q::PatternHit* find_hit(const std::vector<q::PatternHit>& hits, const std::string& name, const std::string& label,
                              q::Layer layer = q::Layer::natal) {
    for (const q::PatternHit& h : hits)
        if (h.form->name == name && h.form->label == label && h.reading->layer == layer) return &h;
    return nullptr;
}

std::set<std::string> star_names(const std::vector<q::Evidence>& evidence) {
    std::set<std::string> out;
    for (const q::Evidence& e : evidence)
        for (const q::EvidenceStar& s : e.stars) out.insert(std::string(s.name));
    return out;
}

TEST(Patterns, TheTableHoldsEveryPatternOfTheList) {
    // The list closes with its count: 73 patterns, 62 variants.
    std::set<std::string> names;
    int variants = 0;
    for (const q::PatternForm& f : q::builtin_patterns().forms) {
        names.insert(f.name);
        if (!f.label.empty()) ++variants;
    }
    EXPECT_EQ(names.size(), 73U);
    EXPECT_EQ(variants, 62);
}

TEST(Patterns, WorkedChartsFormOrJustFail) {
    struct Case {
        const char* date;
        const char* time;
        const char* name;
        const char* label;
        bool forms;
        bool broken;
        const char* palace;
        std::set<std::string> evidence;  // stars of the evidence, when it forms
        std::set<std::string> broken_by;
    };
    // A table reads best one case to a line.
    // clang-format off
    const std::vector<Case> cases = {
        {"1990-05-12", "08:30", "日月同宫", "", true, false, "命宫", {"太阳", "太阴"}, {}},
        {"1990-05-12", "08:30", "坐贵向贵", "", true, false, "命宫", {"天魁", "天钺"}, {}},
        {"1990-05-12", "08:30", "禄马交驰", "", true, false, "全盘", {"禄存", "天马"}, {}},
        // 紫微 shares 辰 with 天相, not 天府; 命宫 is 丑, not 午.
        {"1990-05-12", "08:30", "紫府同宫", "", false, false, "", {}, {}},
        {"1990-05-12", "08:30", "极向离明", "", false, false, "", {}, {}},
        // 紫微 in a 午 命宫, broken by 地劫 there and 火星 in the trine 官禄;
        // the 己 year makes the variant form too.
        {"1990-01-09", "14:00", "极向离明", "", true, true, "命宫", {"紫微"}, {"地劫", "火星"}},
        {"1990-01-09", "14:00", "极向离明", "甲丁己年", true, true, "命宫", {"紫微"}, {"地劫", "火星"}},
        // A 庚 year: the variant just fails, the primary forms, broken by three 煞.
        {"1990-03-03", "18:00", "极向离明", "甲丁己年", false, false, "", {}, {}},
        {"1990-03-03", "18:00", "极向离明", "", true, true, "命宫", {"紫微"}, {"火星", "铃星", "地空"}},
        // 命或身: 命宫 午 holds 紫微 alone, 身宫 申 holds 破军, so it forms on 身宫 only.
        {"1990-01-09", "14:00", "杀破狼", "", true, false, "身宫", {"破军"}, {}},
        // 命宫 未 holds 紫微 破军 左辅 右弼 (天钺 陀罗); its 四正 丑 (地空), 卯, 亥:
        // broken by 陀罗 and 地空. The flanks 午 申 hold no 辅弼, so 夹 fails.
        {"1980-05-23", "20:00", "君臣庆会", "", true, true, "命宫", {"紫微", "左辅", "右弼"}, {"陀罗", "地空"}},
        {"1980-05-23", "20:00", "君臣庆会", "紫破夹辅弼", false, false, "", {}, {}},
        {"1980-05-23", "20:00", "君臣庆会", "紫微辅弼夹", false, false, "", {}, {}},
        // 命宫 寅 紫微 天府 左辅, 右弼 off at 子 (outside 寅 午 戌 申): 君臣庆会 and
        // 辅弼拱主 just fail; 紫府同宫 forms; no 天魁 in the 四正, so 紫府会吉 fails.
        {"1980-01-08", "20:00", "君臣庆会", "", false, false, "", {}, {}},
        {"1980-01-08", "20:00", "辅弼拱主", "", false, false, "", {}, {}},
        {"1980-01-08", "20:00", "紫府同宫", "", true, false, "命宫", {"紫微", "天府"}, {}},
        {"1980-01-08", "20:00", "君臣庆会", "紫府会吉 [T]", false, false, "", {}, {}},
        // 命宫 丑 紫微 破军 between 子 右弼 and 寅 左辅; 陀罗 in 官禄 巳, 擎羊 in 迁移 未,
        // 铃星 in 财帛 酉 break it. No 辅弼 in the 四正, so 辅弼拱主's 三方 fails.
        {"1980-01-11", "22:00", "君臣庆会", "紫破夹辅弼", true, true, "命宫", {"紫微", "破军", "左辅", "右弼"}, {"陀罗", "擎羊", "铃星"}},
        {"1980-01-11", "22:00", "君臣庆会", "紫微辅弼夹", true, true, "命宫", {"紫微", "左辅", "右弼"}, {"陀罗", "擎羊", "铃星"}},
        {"1980-01-11", "22:00", "君臣庆会", "", false, false, "", {}, {}},
        {"1980-01-11", "22:00", "辅弼拱主", "夹", true, false, "命宫", {"紫微", "左辅", "右弼"}, {}},
        {"1980-01-11", "22:00", "辅弼拱主", "三方", false, false, "", {}, {}},
        // 辛 year, 命宫 寅 紫微 天府 天钺; 官禄 午 天魁 左辅 文曲, 迁移 申 右弼 文昌 陀罗,
        // 财帛 戌 擎羊: all three pairs meet in the 四正, broken by 擎羊 陀罗.
        {"1981-04-07", "04:00", "君臣庆会", "紫府会吉 [T]", true, true, "命宫", {"紫微", "天府", "天魁", "天钺", "文昌", "文曲", "左辅", "右弼"}, {"擎羊", "陀罗"}},
        {"1981-04-07", "04:00", "辅弼拱主", "三方", true, false, "命宫", {"紫微", "左辅", "右弼"}, {}},
        {"1981-04-07", "04:00", "辅弼拱主", "夹", false, false, "", {}, {}},
        // 命宫 未 天府 between 午 太阳 and 申 太阴; 天机 太阴 sit in 父母 申 between
        // 天府 and 福德 酉's 紫微, not in 命宫; 紫微 贪狼 in 酉, not in 命宫.
        {"1980-01-03", "10:00", "金舆扶驾", "", true, false, "命宫", {"天府", "太阳", "太阴"}, {}},
        {"1980-01-03", "10:00", "紫府夹命", "", false, false, "", {}, {}},
        {"1980-01-03", "10:00", "极居卯酉", "", false, false, "", {}, {}},
        // 命宫 寅 天机 太阴 between 丑 天府 and 卯 紫微; 天府 丑 between 日月 sits in 兄弟.
        {"1980-01-04", "20:00", "紫府夹命", "", true, false, "命宫", {"天机", "太阴", "紫微", "天府"}, {}},
        {"1980-01-04", "20:00", "金舆扶驾", "", false, false, "", {}, {}},
        // 命宫 卯 紫微 贪狼.
        {"1980-01-04", "18:00", "极居卯酉", "", true, false, "命宫", {"紫微", "贪狼"}, {}},
        // 命宫 亥 holds no major star (铃星 only); its trines 卯 天府 and 未 天相. In its
        // 四正 (亥 卯 未 巳) no 辅弼: 左辅 寅, 右弼 子.
        {"1980-01-02", "02:00", "府相朝垣", "", true, false, "命宫", {"天府", "天相"}, {}},
        {"1980-01-02", "02:00", "府相朝垣", "全书命空", true, false, "命宫", {"天府", "天相"}, {}},
        {"1980-01-02", "02:00", "紫府朝垣", "", false, false, "", {}, {}},
        // 命宫 申 廉贞, trines 子 武曲 天府 右弼 and 辰 紫微 天相, 迁移 寅 左辅: 府相 meet
        // a 命宫 that is not empty; 紫府 and both 辅弼 in the 四正.
        {"1980-01-02", "08:00", "府相朝垣", "", true, false, "命宫", {"天府", "天相"}, {}},
        {"1980-01-02", "08:00", "府相朝垣", "全书命空", false, false, "", {}, {}},
        {"1980-01-02", "08:00", "紫府朝垣", "", true, false, "命宫", {"紫微", "天府", "左辅", "右弼"}, {}},
        {"1980-01-02", "08:00", "紫府朝垣", "辅弼俱会", true, false, "命宫", {"紫微", "天府", "左辅", "右弼"}, {}},
        // 太阳 太阴 together in 仆役 丑, not in 命宫 申.
        {"1980-01-02", "08:00", "日月同宫", "", false, false, "", {}, {}},
        // 命宫 子 廉贞 天相 右弼, 财帛 申 紫微 天府; 左辅 at 寅, outside 子 辰 申 午; 天相
        // in 命宫 itself keeps 府相朝垣 out.
        {"1980-01-01", "00:30", "紫府朝垣", "", true, false, "命宫", {"紫微", "天府", "右弼"}, {}},
        {"1980-01-01", "00:30", "紫府朝垣", "辅弼俱会", false, false, "", {}, {}},
        {"1980-01-01", "00:30", "府相朝垣", "", false, false, "", {}, {}},
        // 丙 year: 命宫 申 天机化权 太阴 between 未 天府 and 酉 紫微.
        {"1986-02-09", "12:00", "紫府夹权", "", true, false, "命宫", {"紫微", "天府", "天机"}, {}},
        {"1986-02-09", "12:00", "紫府夹命", "", true, false, "命宫", {"天机", "太阴", "紫微", "天府"}, {}},
        // 命宫 申 holds no star that could carry 化权, between 未 紫微 and 酉 天府.
        {"1980-01-01", "08:00", "紫府夹权", "", false, false, "", {}, {}},
        // 命宫 申 太阳 巨门: the 寅 reading fails; then 命宫 寅 太阳 巨门.
        {"1980-01-17", "08:00", "巨日同宫", "", true, false, "命宫", {"太阳", "巨门"}, {}},
        {"1980-01-17", "08:00", "巨日同宫", "寅", false, false, "", {}, {}},
        {"1980-01-11", "20:00", "巨日同宫", "寅", true, false, "命宫", {"太阳", "巨门"}, {}},
        // 命宫 亥, its 官禄 卯 holds 太阳 天梁: the primary forms, the 命宫 reading fails.
        {"1980-01-03", "02:00", "日照雷门", "", true, false, "命宫", {"太阳", "天梁"}, {}},
        {"1980-01-03", "02:00", "日照雷门", "命宫", false, false, "", {}, {}},
        // 太阳 天梁 in 夫妻 卯; 命宫 巳, 官禄 酉.
        {"1980-01-02", "14:00", "日照雷门", "", false, false, "", {}, {}},
        // 命宫 卯 太阳(庙) 天梁; 太阴(庙) in 财帛 亥; 擎羊 铃星 in 官禄 未, the 化忌 (文曲)
        // in 丑 outside the 四正. 太阳 in 命宫 keeps 照命 out.
        {"1980-01-03", "18:00", "日照雷门", "", true, false, "命宫", {"太阳", "天梁"}, {}},
        {"1980-01-03", "18:00", "日照雷门", "命宫", true, false, "命宫", {"太阳", "天梁"}, {}},
        {"1980-01-03", "18:00", "日月并明", "", true, true, "命宫", {"太阳", "太阴"}, {"擎羊", "铃星"}},
        {"1980-01-03", "18:00", "日月并明", "按宫位", true, true, "命宫", {"太阳", "太阴"}, {"擎羊", "铃星"}},
        {"1980-01-03", "18:00", "日月并明", "照命 [Y]", false, false, "", {}, {}},
        // An empty 命宫 午 faced by 子 太阴(庙), its trine 寅 太阳(旺): 照命 forms,
        // broken by 文曲化忌 in 官禄 戌 alone (羊陀 sit at 未 and 巳). 太阳 at 寅 is
        // outside 卯 to 午, so 按宫位 fails.
        {"1980-01-07", "12:00", "日月并明", "照命 [Y]", true, true, "命宫", {"太阳", "太阴"}, {"文曲"}},
        {"1980-01-07", "12:00", "日月并明", "", true, true, "命宫", {"太阳", "太阴"}, {"文曲"}},
        {"1980-01-07", "12:00", "日月并明", "按宫位", false, false, "", {}, {}},
        // 命宫 子: 太阳(庙) in 迁移 午, 太阴(利益) in 财帛 申, neither grade nor branch right.
        {"1980-01-03", "00:30", "日月并明", "", false, false, "", {}, {}},
        {"1980-01-03", "00:30", "日月并明", "按宫位", false, false, "", {}, {}},
        // 命宫 午 天梁, faced by 子 太阳(陷), its trine 寅 太阴(陷): 反背 by grade, not by
        // branch (太阴 at 寅 is outside 卯 to 午).
        {"1980-01-01", "12:00", "日月反背", "", true, false, "命宫", {"太阳", "太阴"}, {}},
        {"1980-01-01", "12:00", "日月反背", "宽暗", true, false, "命宫", {"太阳", "太阴"}, {}},
        {"1980-01-01", "12:00", "日月反背", "按宫位", false, false, "", {}, {}},
        // An empty 命宫 丑 between 官禄 巳 太阴(陷) and 财帛 酉 太阳(平和): 平和 is not 陷,
        // so only the wide and the branch readings form.
        {"1980-01-09", "22:00", "日月反背", "", false, false, "", {}, {}},
        {"1980-01-09", "22:00", "日月反背", "宽暗", true, false, "命宫", {"太阳", "太阴"}, {}},
        {"1980-01-09", "22:00", "日月反背", "按宫位", true, false, "命宫", {"太阳", "太阴"}, {}},
        // 田宅 丑 holds 太阳 太阴.
        {"1980-01-05", "04:00", "日月照璧", "", true, false, "田宅", {"太阳", "太阴"}, {}},
        {"1980-01-05", "04:00", "日月照璧", "三方照 [Y]", true, false, "田宅", {"太阳", "太阴"}, {}},
        // 命宫 午 太阳, broken by 文曲化忌 in 官禄 戌 alone (羊陀 at 未 巳). 田宅 酉 紫微
        // 贪狼, whose 四正 (酉 丑 巳 卯) holds neither 日 nor 月.
        {"1980-01-03", "12:00", "金灿光辉", "", true, true, "命宫", {"太阳"}, {"文曲"}},
        {"1980-01-03", "12:00", "日月照璧", "", false, false, "", {}, {}},
        {"1980-01-03", "12:00", "日月照璧", "三方照 [Y]", false, false, "", {}, {}},
        {"1980-01-03", "12:00", "日月藏辉", "昼夜", false, false, "", {}, {}},
        // An empty 命宫 午: 太阳 sits at 寅.
        {"1980-01-07", "12:00", "金灿光辉", "", false, false, "", {}, {}},
        // 命宫 戌 太阳(陷), a 寅-hour (night) birth; 迁移 辰 太阴(陷), 财帛 午 巨门.
        {"1980-01-02", "04:00", "日月藏辉", "", true, false, "命宫", {"太阳", "太阴", "巨门"}, {}},
        {"1980-01-02", "04:00", "日月藏辉", "昼夜", true, false, "命宫", {"太阳"}, {}},
        // 太阳 子 and 太阴 寅 both 陷 in 命宫 午's 四正, 巨门 off at 辰.
        {"1980-01-01", "12:00", "日月藏辉", "", false, false, "", {}, {}},
        // 命宫 卯 太阳(庙), 太阴(庙) in 财帛 亥: 丹墀, not 桂墀. An empty 命宫 午 (01-07)
        // holds neither.
        {"1980-01-03", "18:00", "丹墀桂墀", "", true, false, "命宫", {"太阳", "太阴"}, {}},
        {"1980-01-03", "18:00", "丹墀桂墀", "丹墀", true, false, "命宫", {"太阳", "太阴"}, {}},
        {"1980-01-03", "18:00", "丹墀桂墀", "桂墀", false, false, "", {}, {}},
        {"1980-01-07", "12:00", "丹墀桂墀", "", false, false, "", {}, {}},
        // 命宫 丑 武曲 贪狼 天魁 between 子 太阴 (旬空 there, not in 命宫) and 寅 太阳; no
        // void star in 命宫.
        {"1980-02-25", "02:00", "日月夹命", "", true, false, "命宫", {"太阳", "太阴", "天魁"}, {}},
        {"1980-02-25", "02:00", "日月夹命", "单夹", true, false, "命宫", {"太阳", "太阴"}, {}},
        // 命宫 未 天府 擎羊 between 午 太阳 and 申 太阴, without 辅弼 昌曲 魁钺 禄存; 财帛 卯
        // between 寅 and 辰, neither 日 nor 月.
        {"1980-01-03", "10:00", "日月夹命", "", false, false, "", {}, {}},
        {"1980-01-03", "10:00", "日月夹命", "单夹", true, false, "命宫", {"太阳", "太阴"}, {}},
        {"1980-01-03", "10:00", "日月夹财", "", false, false, "", {}, {}},
        // 财帛 丑 between 子 太阴 and 寅 太阳.
        {"1980-01-01", "14:00", "日月夹财", "", true, false, "财帛", {"太阳", "太阴"}, {}},
        // 甲子 year, a 酉-hour (night) birth, 命宫 亥 太阴.
        {"1984-07-29", "18:00", "月朗天门", "", true, false, "命宫", {"太阴"}, {}},
        {"1984-07-29", "18:00", "月朗天门", "子年夜生", true, false, "命宫", {"太阴"}, {}},
        // 命宫 亥 太阴 in a 未 year; then 命宫 亥 holding 铃星 alone.
        {"1980-01-03", "02:00", "月朗天门", "", true, false, "命宫", {"太阴"}, {}},
        {"1980-01-03", "02:00", "月朗天门", "子年夜生", false, false, "", {}, {}},
        {"1980-01-02", "02:00", "月朗天门", "", false, false, "", {}, {}},
        // 田宅 子 天同 太阴, 命宫 酉 廉贞 破军; then 命宫 子 天同 太阴 with 田宅 卯 天相.
        {"1980-01-03", "06:00", "月生沧海", "", true, false, "田宅", {"天同", "太阴"}, {}},
        {"1980-01-03", "06:00", "月生沧海", "命宫", false, false, "", {}, {}},
        {"1980-01-25", "02:00", "月生沧海", "", false, false, "", {}, {}},
        // The variant keeps the entry's scope, so it is reported on 田宅 too.
        {"1980-01-25", "02:00", "月生沧海", "命宫", true, false, "田宅", {"天同", "太阴"}, {}},
        // 命宫 未 without a major star but with 擎羊, facing 丑 天同 巨门; 太阳 卯 and 太阴 亥
        // in its trines. 擎羊 keeps the strict 全空 out.
        {"1980-01-12", "10:00", "明珠出海", "", true, false, "命宫", {"天同", "巨门"}, {}},
        {"1980-01-12", "10:00", "明珠出海", "全空", false, false, "", {}, {}},
        {"1980-01-12", "10:00", "明珠出海", "日月会照", true, false, "命宫", {"太阳", "太阴"}, {}},
        // 命宫 未 holding nothing at all, facing 丑 天同 巨门.
        {"1981-02-14", "14:00", "明珠出海", "全空", true, false, "命宫", {"天同", "巨门"}, {}},
        {"1981-02-14", "14:00", "明珠出海", "", true, false, "命宫", {"天同", "巨门"}, {}},
        // An empty 命宫 未 facing 丑 太阳 太阴, not 天同 巨门.
        {"1980-01-02", "10:00", "明珠出海", "", false, false, "", {}, {}},
        {"1980-01-02", "10:00", "明珠出海", "日月会照", true, false, "命宫", {"太阳", "太阴"}, {}},
        // 庚 year, 命宫 子 天梁, 迁移 午 太阳化禄, 财帛 申 文昌 禄存.
        {"1980-02-16", "04:00", "阳梁昌禄", "", true, false, "命宫", {"太阳", "天梁", "文昌", "禄存"}, {}},
        {"1980-02-16", "04:00", "阳梁昌禄", "化禄代禄存", true, false, "命宫", {"太阳", "天梁", "文昌"}, {}},
        // 命宫 亥 太阴, 官禄 卯 太阳化禄 天梁, 财帛 未 文昌; 禄存 at 申, outside the 四正.
        {"1980-02-16", "06:00", "阳梁昌禄", "", false, false, "", {}, {}},
        {"1980-02-16", "06:00", "阳梁昌禄", "化禄代禄存", true, false, "命宫", {"太阳", "天梁", "文昌"}, {}},
        // 命宫 寅 天同 天梁, 官禄 午 天机, 财帛 戌 太阴.
        {"1980-01-09", "20:00", "机月同梁", "", true, false, "命宫", {"天同", "天梁"}, {}},
        {"1980-01-09", "20:00", "机月同梁", "三方会齐", true, false, "命宫", {"天机", "太阴", "天同", "天梁"}, {}},
        // An empty 命宫 申 borrows 寅 天同 天梁; 天机 午 and 太阴 戌 stand outside its 四正.
        {"1980-01-01", "08:00", "机月同梁", "", true, false, "命宫", {"天同", "天梁"}, {}},
        {"1980-01-01", "08:00", "机月同梁", "三方会齐", false, false, "", {}, {}},
        // 命宫 申 廉贞: not empty, and neither pair.
        {"1980-01-02", "08:00", "机月同梁", "", false, false, "", {}, {}},
        // 命宫 辰 天机 天梁 (身宫 申 empty); then an empty 命宫 申 with 身宫 辰 天机 天梁:
        // read on 身宫 only.
        {"1980-01-01", "16:00", "善荫朝纲", "", true, false, "命宫", {"天机", "天梁"}, {}},
        {"1980-01-03", "08:00", "善荫朝纲", "", true, false, "身宫", {"天机", "天梁"}, {}},
        // 命宫 卯 天机 巨门: all three; 命宫 酉 天机 巨门: only the reading that takes 酉.
        {"1980-01-05", "18:00", "机巨同临", "", true, false, "命宫", {"天机", "巨门"}, {}},
        {"1980-01-05", "18:00", "机巨同临", "不取酉", true, false, "命宫", {"天机", "巨门"}, {}},
        {"1980-01-05", "18:00", "巨机居卯", "", true, false, "命宫", {"天机", "巨门"}, {}},
        {"1980-01-05", "18:00", "善荫朝纲", "", false, false, "", {}, {}},
        {"1980-01-13", "06:00", "机巨同临", "", true, false, "命宫", {"天机", "巨门"}, {}},
        {"1980-01-13", "06:00", "机巨同临", "不取酉", false, false, "", {}, {}},
        {"1980-01-13", "06:00", "巨机居卯", "", false, false, "", {}, {}},
        // 辛 year: 命宫 午 巨门化禄 天魁 铃星, broken by 铃星 (巨门 is not 化忌); 身宫 戌
        // holds no 巨门.
        {"1981-02-07", "16:00", "石中隐玉", "", true, true, "命宫", {"巨门"}, {"铃星"}},
        {"1981-02-07", "16:00", "石中隐玉", "带科权禄", true, true, "命宫", {"巨门"}, {"铃星"}},
        // 庚 year: 命宫 午 巨门 with 截路, no 煞 and no transformation on 巨门.
        {"1980-03-18", "18:00", "石中隐玉", "", true, false, "命宫", {"巨门"}, {}},
        {"1980-03-18", "18:00", "石中隐玉", "带科权禄", false, false, "", {}, {}},
        // 命宫 卯 天机 巨门, 身宫 酉 empty.
        {"1980-01-05", "18:00", "石中隐玉", "", false, false, "", {}, {}},
        // 命宫 巳 天梁 天马 (身宫 酉 empty).
        {"1980-01-18", "16:00", "梁马飘荡", "", true, false, "命宫", {"天梁", "天马"}, {}},
        // 命宫 未 武曲 贪狼; 身宫 巳 has 天马 without 天梁; 命宫's 四正 (未 亥 卯 丑) has
        // 铃星 at 卯 but 文昌 sits at 巳.
        {"1980-01-13", "10:00", "武贪同行", "", true, false, "命宫", {"武曲", "贪狼"}, {}},
        {"1980-01-13", "10:00", "梁马飘荡", "", false, false, "", {}, {}},
        {"1980-01-13", "10:00", "铃昌陀武", "", false, false, "", {}, {}},
        // 命宫 卯; 官禄 未 武曲 贪狼 陀罗, 财帛 亥 文昌, 迁移 酉 铃星. 身宫 丑 is empty.
        {"1980-02-17", "22:00", "铃昌陀武", "", true, false, "命宫", {"铃星", "文昌", "陀罗", "武曲"}, {}},
        {"1980-02-17", "22:00", "武贪同行", "", false, false, "", {}, {}},
        // 命宫 子 廉贞 天相 天刑 旬空, 擎羊 off at 酉; 身宫 戌 贪狼.
        {"1980-05-27", "10:00", "刑囚夹印", "", true, false, "命宫", {"廉贞", "天相", "天刑"}, {}},
        {"1980-05-27", "10:00", "刑囚夹印", "擎羊代天刑", false, false, "", {}, {}},
        {"1980-05-27", "10:00", "生不逢时", "", true, false, "命宫", {"廉贞", "旬空"}, {}},
        // 命宫 子 廉贞 天相 擎羊, 天刑 off at 酉; 身宫 辰 武曲 左辅.
        {"1982-02-06", "04:00", "刑囚夹印", "擎羊代天刑", true, false, "命宫", {"廉贞", "天相", "擎羊"}, {}},
        {"1982-02-06", "04:00", "刑囚夹印", "", false, false, "", {}, {}},
        // An empty 命宫 申 with 文曲化忌, between 未 擎羊 and 酉 廉贞 破军.
        {"1980-01-03", "08:00", "刑囚夹印", "刑囚夹忌", true, false, "命宫", {"文曲", "擎羊", "廉贞"}, {}},
        {"1980-01-03", "08:00", "刑囚夹印", "", false, false, "", {}, {}},
        // 命宫 申 廉贞 文曲化忌 天空 截路 between 未 擎羊 and an empty 酉; 铃星 in 迁移 寅.
        {"1980-01-02", "08:00", "刑囚夹印", "刑囚夹忌", false, false, "", {}, {}},
        {"1980-01-02", "08:00", "生不逢时", "", true, false, "命宫", {"廉贞", "天空", "截路"}, {}},
        {"1980-01-02", "08:00", "雄宿朝元", "", true, true, "命宫", {"廉贞"}, {"铃星"}},
        {"1980-01-02", "08:00", "雄宿朝元", "全书申未", true, true, "命宫", {"廉贞"}, {"铃星"}},
        // 命宫 未 廉贞 七杀 擎羊 天刑, no void star; 铃星 in 财帛 卯.
        {"1980-01-01", "10:00", "雄宿朝元", "", false, false, "", {}, {}},
        {"1980-01-01", "10:00", "雄宿朝元", "全书申未", true, true, "命宫", {"廉贞"}, {"擎羊", "铃星"}},
        {"1980-01-01", "10:00", "生不逢时", "", false, false, "", {}, {}},
        // 命宫 酉 廉贞 破军 空亡.
        {"1980-01-03", "06:00", "生不逢时", "", true, false, "命宫", {"廉贞", "空亡"}, {}},
        {"1980-01-03", "06:00", "生不逢时", "破军", true, false, "命宫", {"破军", "空亡"}, {}},
        // 丁 year: 命宫 午 天相 between 巳 巨门化忌 and 未 擎羊 (天梁 there too, but 禄存
        // sits in 命宫 itself and the 化禄 太阴 at 卯); 天刑 at 酉.
        {"1987-01-30", "16:00", "刑囚夹印", "刑忌夹印", true, false, "命宫", {"天相", "巨门", "擎羊"}, {}},
        {"1987-01-30", "16:00", "财荫夹印", "", false, false, "", {}, {}},
        // 命宫 未 天相 擎羊 between 午 巨门 禄存 and 申 天梁; 巨门 does not carry 化忌.
        {"1980-01-21", "12:00", "财荫夹印", "", true, false, "命宫", {"天相", "天梁", "禄存"}, {}},
        {"1980-01-21", "12:00", "刑囚夹印", "刑忌夹印", false, false, "", {}, {}},
        // 财帛 午 武曲 禄存 with 文曲化忌, which breaks it; then 财帛 卯 廉贞 破军.
        {"1980-01-13", "04:00", "财居财位", "", true, true, "财帛", {"武曲", "禄存"}, {"文曲"}},
        {"1980-01-13", "10:00", "财居财位", "", false, false, "", {}, {}},
        // 命宫 寅 七杀 faced by 申 紫微 天府, 禄存 in 官禄 午.
        {"1980-01-01", "20:00", "七杀朝斗", "", true, false, "命宫", {"七杀"}, {}},
        {"1980-01-01", "20:00", "七杀朝斗", "紫府对照带禄 [Y]", true, false, "命宫", {"七杀", "紫微", "天府", "禄存"}, {}},
        {"1980-01-01", "20:00", "七杀朝斗", "朝斗寅申", true, false, "命宫", {"七杀"}, {}},
        {"1980-01-01", "20:00", "七杀朝斗", "仰斗子午", false, false, "", {}, {}},
        // 命宫 午 七杀 禄存, faced by 子 武曲 天府 (no 紫微); 破军 at 戌.
        {"1980-01-02", "12:00", "七杀朝斗", "", true, false, "命宫", {"七杀"}, {}},
        {"1980-01-02", "12:00", "七杀朝斗", "仰斗子午", true, false, "命宫", {"七杀"}, {}},
        {"1980-01-02", "12:00", "七杀朝斗", "朝斗寅申", false, false, "", {}, {}},
        {"1980-01-02", "12:00", "七杀朝斗", "紫府对照带禄 [Y]", false, false, "", {}, {}},
        {"1980-01-02", "12:00", "英星入庙", "", false, false, "", {}, {}},
        // 命宫 午 破军 禄存; 七杀 at 寅.
        {"1980-01-10", "12:00", "英星入庙", "", true, false, "命宫", {"破军"}, {}},
        {"1980-01-10", "12:00", "七杀朝斗", "", false, false, "", {}, {}},
        {"1980-01-10", "12:00", "众水朝东", "", false, false, "", {}, {}},
        // 命宫 寅 破军 左辅 文曲.
        {"1980-01-06", "20:00", "众水朝东", "", true, false, "命宫", {"破军", "文曲"}, {}},
        // 命宫 巳 廉贞 贪狼 火星: not a 墓 branch.
        {"1980-01-19", "16:00", "火贪", "", true, false, "命宫", {"贪狼", "火星"}, {}},
        {"1980-01-19", "16:00", "火贪", "三方会火", true, false, "命宫", {"贪狼", "火星"}, {}},
        {"1980-01-19", "16:00", "火贪", "四墓", false, false, "", {}, {}},
        // 命宫 未 武曲 贪狼, 火星 in 财帛 卯.
        {"1980-01-19", "12:00", "火贪", "", false, false, "", {}, {}},
        {"1980-01-19", "12:00", "火贪", "三方会火", true, false, "命宫", {"贪狼", "火星"}, {}},
        {"1980-01-19", "12:00", "火贪", "四墓", false, false, "", {}, {}},
        // 命宫 辰 贪狼 火星.
        {"1980-06-16", "04:00", "火贪", "四墓", true, false, "命宫", {"贪狼", "火星"}, {}},
        // 命宫 丑 武曲 贪狼 铃星.
        {"1980-04-24", "06:00", "铃贪", "", true, false, "命宫", {"贪狼", "铃星"}, {}},
        {"1980-04-24", "06:00", "铃贪", "三方会铃", true, false, "命宫", {"贪狼", "铃星"}, {}},
        {"1980-04-24", "06:00", "铃贪", "四墓", true, false, "命宫", {"贪狼", "铃星"}, {}},
        // 命宫 卯 紫微 贪狼, 铃星 in 官禄 未.
        {"1980-01-04", "18:00", "铃贪", "", false, false, "", {}, {}},
        {"1980-01-04", "18:00", "铃贪", "三方会铃", true, false, "命宫", {"贪狼", "铃星"}, {}},
        {"1980-01-04", "18:00", "铃贪", "四墓", false, false, "", {}, {}},
        // 命宫 子 贪狼 天刑; then 命宫 亥 廉贞 贪狼 天刑.
        {"1980-05-15", "10:00", "泛水桃花", "", true, false, "命宫", {"贪狼", "天刑"}, {}},
        {"1980-05-15", "10:00", "泛水桃花", "子亥", true, false, "命宫", {"贪狼", "天刑"}, {}},
        {"1980-04-20", "10:00", "泛水桃花", "", false, false, "", {}, {}},
        {"1980-04-20", "10:00", "泛水桃花", "子亥", true, false, "命宫", {"贪狼", "天刑"}, {}},
        // 甲 year: 命宫 寅 禄存 天马 火星, no major star; faced by 申 天机 太阴, neither
        // carrying 化禄 (廉贞 does, at 丑).
        {"1984-02-02", "00:30", "禄马交驰", "命宫", true, false, "全盘", {"禄存", "天马"}, {}},
        {"1984-02-02", "00:30", "禄马交驰", "三方", true, false, "全盘", {"禄存", "天马"}, {}},
        {"1984-02-02", "00:30", "禄马佩印", "", false, false, "", {}, {}},
        {"1984-02-02", "00:30", "禄合鸳鸯", "", false, false, "", {}, {}},
        // 命宫 寅 武曲 天相 天马, 禄存 in 迁移 申: met across the chart, not in one palace.
        {"1980-02-16", "00:30", "禄马交驰", "", false, false, "", {}, {}},
        {"1980-02-16", "00:30", "禄马交驰", "三方", true, false, "全盘", {"禄存", "天马"}, {}},
        {"1980-02-16", "00:30", "禄马交驰", "命宫", false, false, "", {}, {}},
        {"1980-02-16", "00:30", "禄马佩印", "", false, false, "", {}, {}},
        // 命宫 寅 武曲 天相 天马 火星 禄存, no void star there (旬空 at 戌).
        {"1984-02-03", "00:30", "禄马佩印", "", true, false, "命宫", {"禄存", "天马", "天相"}, {}},
        // 命宫 午 武曲化禄 天府 禄存 without 空劫 or another void star.
        {"1980-01-08", "12:00", "禄合鸳鸯", "", true, false, "命宫", {"禄存", "武曲"}, {}},
        {"1980-01-08", "12:00", "两重华盖", "", false, false, "", {}, {}},
        {"1980-01-08", "12:00", "两重华盖", "任一空星", false, false, "", {}, {}},
        // 命宫 午 武曲化禄 天府 地劫 禄存; 地空 at 辰, outside 午 戌 寅 子.
        {"1980-02-07", "14:00", "两重华盖", "", true, false, "命宫", {"禄存", "武曲", "地劫"}, {}},
        {"1980-02-07", "14:00", "两重华盖", "任一空星", true, false, "命宫", {"禄存", "武曲", "地劫"}, {}},
        {"1980-02-07", "14:00", "禄逢两杀", "", false, false, "", {}, {}},
        {"1980-02-07", "14:00", "禄逢两杀", "空劫俱会", false, false, "", {}, {}},
        // 命宫 亥 紫微 七杀 禄存 天空; 地劫 in 官禄 卯, 地空 in 财帛 未.
        {"1982-02-24", "08:00", "禄逢两杀", "", true, false, "命宫", {"禄存", "天空", "地空", "地劫"}, {}},
        {"1982-02-24", "08:00", "禄逢两杀", "空劫俱会", true, false, "命宫", {"禄存", "地空", "地劫"}, {}},
        // 命宫 申 天同 天梁 地劫 禄存, 地空 in 迁移 寅, no other void star in 命宫 (天空 at
        // 酉); 左辅 右弼 sit together in 兄弟 未, 身宫 寅.
        {"1980-05-14", "18:00", "禄逢两杀", "", false, false, "", {}, {}},
        {"1980-05-14", "18:00", "禄逢两杀", "空劫俱会", true, false, "命宫", {"禄存", "地空", "地劫"}, {}},
        {"1980-05-14", "18:00", "左右同宫", "", false, false, "", {}, {}},
        // 命宫 未 左辅 右弼 (身宫 卯 天机 巨门).
        {"1980-05-14", "20:00", "左右同宫", "", true, false, "命宫", {"左辅", "右弼"}, {}},
        // 命宫 未 武曲化禄 贪狼, 禄存 in 午, the palace 未 joins (六合).
        {"1980-01-13", "10:00", "明禄暗禄", "", true, false, "命宫", {"武曲", "禄存"}, {}},
        // 命宫 午 武曲化禄 禄存: both in 命宫, and 未 holds 太阳 太阴 without a 化禄.
        {"1980-01-08", "12:00", "明禄暗禄", "", false, false, "", {}, {}},
        // 命宫 丑 between 子 右弼 and 寅 左辅, no 魁钺 in 命宫 or 未; then 辅弼 inside 命宫 未.
        {"1980-01-11", "22:00", "左右夹命", "", true, false, "命宫", {"左辅", "右弼"}, {}},
        {"1980-01-11", "22:00", "坐贵向贵", "", false, false, "", {}, {}},
        {"1980-05-23", "20:00", "左右夹命", "", false, false, "", {}, {}},
        // 命宫 辰 天同 左辅 between 卯 天魁 and 巳 天钺.
        {"1982-01-25", "20:00", "魁钺夹命", "", true, false, "命宫", {"天魁", "天钺"}, {}},
        {"1982-01-25", "20:00", "左右夹命", "", false, false, "", {}, {}},
        // An empty 命宫 未 between 午 文曲 and 申 文昌; 昌曲 neither opposite (丑) nor in the
        // 四正 (未 亥 卯 丑).
        {"1980-09-09", "04:00", "昌曲夹命", "", true, false, "命宫", {"文昌", "文曲"}, {}},
        {"1980-09-09", "04:00", "文星暗拱", "", true, false, "命宫", {"文昌", "文曲"}, {}},
        {"1980-09-09", "04:00", "文星暗拱", "夹", true, false, "命宫", {"文昌", "文曲"}, {}},
        {"1980-09-09", "04:00", "文星暗拱", "对照", false, false, "", {}, {}},
        {"1980-09-09", "04:00", "文星暗拱", "三方", false, false, "", {}, {}},
        {"1980-09-09", "04:00", "文星朝命", "", false, false, "", {}, {}},
        {"1980-09-09", "04:00", "魁钺夹命", "", false, false, "", {}, {}},
        // 命宫 未 文昌 文曲 陀罗 (身宫 丑 holds neither); 铃星 in 迁移 丑, 天同化忌 in
        // 官禄 亥 break 文星朝命.
        {"1980-10-09", "06:00", "文贵文华", "", true, false, "命宫", {"文昌", "文曲"}, {}},
        {"1980-10-09", "06:00", "文星朝命", "", true, true, "命宫", {"文昌", "文曲"}, {"陀罗", "铃星", "天同"}},
        {"1980-10-09", "06:00", "昌曲夹命", "", false, false, "", {}, {}},
        // 命宫 卯; 昌曲 together in 夫妻 丑, inside 身宫 酉's 四正 (酉 丑 巳 卯) only.
        {"1980-01-04", "18:00", "文贵文华", "三方同宫", true, false, "身宫", {"文昌", "文曲"}, {}},
        {"1980-01-04", "18:00", "文贵文华", "", false, false, "", {}, {}},
        // 命宫 寅: 文曲 in 官禄 午, 文昌化忌 in 迁移 申 with 陀罗, 擎羊 in 财帛 戌.
        {"1981-04-07", "04:00", "文星朝命", "", true, true, "命宫", {"文昌", "文曲"}, {"擎羊", "陀罗", "文昌"}},
        {"1981-04-07", "04:00", "文星暗拱", "三方", true, false, "命宫", {"文昌", "文曲"}, {}},
        {"1981-04-07", "04:00", "文星暗拱", "夹", false, false, "", {}, {}},
        {"1981-04-07", "04:00", "文星暗拱", "对照", false, false, "", {}, {}},
        // 辛 year: 命宫 子 铃星; 财帛 申 巨门化禄 太阳化权, 迁移 午 文曲化科. 命宫 itself
        // carries no 化科.
        {"1981-02-06", "04:00", "三奇加会", "", true, false, "命宫", {"巨门", "太阳", "文曲"}, {}},
        {"1981-02-06", "04:00", "甲第登庸", "", false, false, "", {}, {}},
        // 辛 year: 命宫 卯 太阴 文曲化科, 财帛 亥 太阳化权; 巨门化禄 at 巳, outside the 四正.
        {"1981-02-07", "22:00", "甲第登庸", "", true, false, "命宫", {"文曲", "太阳"}, {}},
        {"1981-02-07", "22:00", "甲第登庸", "禄权科全", false, false, "", {}, {}},
        {"1981-02-07", "22:00", "三奇加会", "", false, false, "", {}, {}},
        // 命宫 午 between 巳 陀罗 and 未 擎羊; 仆役 亥 between 戌 and 子, neither.
        {"1980-01-01", "12:00", "羊陀夹命", "", true, false, "命宫", {"擎羊", "陀罗"}, {}},
        {"1980-01-01", "12:00", "羊陀夹命", "夹仆役 [Y]", false, false, "", {}, {}},
        // 命宫 丑 between 子 and 寅; 仆役 午 between 巳 陀罗 and 未 擎羊.
        {"1980-01-11", "22:00", "羊陀夹命", "", false, false, "", {}, {}},
        {"1980-01-11", "22:00", "羊陀夹命", "夹仆役 [Y]", true, false, "命宫", {"擎羊", "陀罗"}, {}},
        // 己 year: 命宫 未 武曲化禄(庙) 贪狼化权(庙) 擎羊, between 午 天同 太阴 and 申 太阳
        // 巨门, none transformed.
        {"1980-01-13", "10:00", "权禄生逢", "", true, false, "命宫", {"武曲", "贪狼"}, {}},
        {"1980-01-13", "10:00", "权禄生逢", "不论庙旺", true, false, "命宫", {"武曲", "贪狼"}, {}},
        {"1980-01-13", "10:00", "科权禄夹", "", false, false, "", {}, {}},
        // 命宫 午 武曲化禄 without 化权 (贪狼 at 申).
        {"1980-01-08", "12:00", "权禄生逢", "", false, false, "", {}, {}},
        {"1980-01-08", "12:00", "权禄生逢", "不论庙旺", false, false, "", {}, {}},
        // 命宫 未 太阳 太阴 between 午 武曲化禄 and 申 贪狼化权.
        {"1980-01-08", "10:00", "科权禄夹", "", true, false, "命宫", {"武曲", "贪狼"}, {}},
        // 丙 year: 命宫 午 天同化禄 太阴 擎羊.
        {"1986-02-09", "16:00", "马头带箭", "", true, false, "命宫", {"擎羊", "天同"}, {}},
        {"1986-02-09", "16:00", "马头带箭", "丙戊对应", true, false, "命宫", {"擎羊", "天同", "太阴"}, {}},
        {"1986-02-09", "16:00", "马头带剑", "", false, false, "", {}, {}},
        // 命宫 午 太阳 禄存, 擎羊 at 未.
        {"1980-01-03", "12:00", "马头带箭", "", false, false, "", {}, {}},
        // 命宫 寅 紫微 with 左辅 in 官禄 午 and 右弼 in 迁移 申.
        {"1981-04-07", "04:00", "辅弼拱主", "", true, false, "命宫", {"紫微", "左辅", "右弼"}, {}},
        // 命宫 申 廉贞: 太阳 丑 and 巨门 卯 stand apart from it.
        {"1980-01-02", "08:00", "巨日同宫", "", false, false, "", {}, {}},
        // 命宫 寅 天同 天梁: not a 卯 or 酉 命宫, and no 天机 巨门 there.
        {"1980-01-09", "20:00", "机巨同临", "", false, false, "", {}, {}},
        // 命宫 and 身宫 both 午, holding 太阳 禄存: none of 七杀 破军 贪狼.
        {"1980-01-03", "12:00", "杀破狼", "", false, false, "", {}, {}},
        // 禄存 in 命宫 午, 天马 at 巳: neither together nor within 午 戌 寅 子.
        {"1980-01-01", "12:00", "禄马交驰", "", false, false, "", {}, {}},
        {"1980-01-01", "12:00", "禄马交驰", "三方", false, false, "", {}, {}},
        // 命宫 未: 文昌 at 巳 and 文曲 at 酉, neither flanking, opposite nor in the 四正.
        {"1980-01-13", "10:00", "文星暗拱", "", false, false, "", {}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const ziwei::core::Chart chart = cast(c.date, c.time);
        const std::vector<q::PatternHit> hits = q::find_patterns(q::builtin_patterns(), chart, nullptr);
        const q::PatternHit* hit = find_hit(hits, c.name, c.label);
        const std::string what = std::string(c.date) + " " + c.name + " " + c.label;
        ASSERT_EQ(hit != nullptr, c.forms) << what;
        if (!hit) continue;
        EXPECT_EQ(hit->broken, c.broken) << what;
        EXPECT_EQ(q::reading_palace(*hit->form, *hit->reading), c.palace) << what;
        EXPECT_EQ(star_names(hit->evidence), c.evidence) << what;
        EXPECT_EQ(star_names(hit->broken_by), c.broken_by) << what;
        int readings = 0;
        for (const q::PatternHit& h : hits) readings += h.form == hit->form ? 1 : 0;
        EXPECT_EQ(readings, 1) << what << ": read once on the natal chart";
    }
}

// The list's rule for a layer, on the text: every palace word and every
// transformation word takes the layer's prefix.
std::string on_layer(std::string text, const std::string& layer) {
    static const char* const words[] = {"命宫", "兄弟", "夫妻", "子女", "财帛", "疾厄", "迁移", "仆役",
                                        "官禄", "田宅", "福德", "父母", "化禄", "化权", "化科", "化忌"};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool done = false;
        for (const char* w : words) {
            const std::string word(w);
            if (text.compare(i, word.size(), word) == 0) {
                // A word already naming a layer stays as written.
                const bool named = out.size() >= 6 && (out.ends_with("大限") || out.ends_with("流年") ||
                                                       out.ends_with("小限") || out.ends_with("流月"));
                out += (named ? "" : layer) + word;
                i += word.size();
                done = true;
                break;
            }
        }
        if (!done) out += text[i++];
    }
    return out;
}

std::string on_body(const std::string& text) {
    std::string out = text;
    for (std::size_t at = out.find("命宫"); at != std::string::npos; at = out.find("命宫", at + 6))
        out.replace(at, 6, "身宫");
    return out;
}

TEST(Patterns, BodyAndLayerReadingsFollowTheListsRuleOnTheText) {
    // The table's own query texts, read again from the file the program embeds.
    std::vector<std::pair<std::string, std::string>> texts;  // query, scope
    {
        std::ifstream in(std::string(ZIWEI_SOURCE_DIR) + "/data/patterns.tsv");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> cells;
            std::size_t start = 0;
            for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
                cells.push_back(line.substr(start, tab - start));
            cells.push_back(line.substr(start));
            texts.emplace_back(cells[4], cells[2]);
        }
    }
    const std::vector<q::PatternForm>& forms = q::builtin_patterns().forms;
    ASSERT_EQ(texts.size(), forms.size());
    std::mt19937 rng(40);
    int checked = 0;
    for (int n = 0; n < 400; ++n) {
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", 1940 + static_cast<int>(rng() % 80),
                      1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28));
        char time[8];
        std::snprintf(time, sizeof time, "%02d:15", static_cast<int>(rng() % 24));
        const ziwei::core::Chart chart = cast(date, time, rng() % 2 ? "male" : "female");
        const ziwei::core::Yunxian layers = layers_at(chart, "2026-06-01");
        // The whole table read at once answers as each reading on its own.
        const std::vector<q::PatternHit> hits = q::find_patterns(q::builtin_patterns(), chart, &layers);
        std::size_t h = 0;
        for (q::Layer layer : {q::Layer::natal, q::Layer::decade, q::Layer::year})
            for (const q::PatternForm& f : forms)
                for (const q::PatternReading& r : f.readings) {
                    if (r.layer != layer ||
                        (r.query.layers & 1U << static_cast<unsigned>(q::Layer::decade) && !layers.decade))
                        continue;
                    if (!q::evaluate(r.query, chart, &layers, {})) continue;
                    ASSERT_LT(h, hits.size());
                    EXPECT_EQ(hits[h].reading, &r) << f.name << " " << f.label;
                    EXPECT_EQ(hits[h].broken, r.broken && q::evaluate(*r.broken, chart, &layers, {})) << f.name;
                    std::vector<q::Evidence> alone;
                    q::evaluate(r.query, chart, &layers, {}, &alone);
                    EXPECT_EQ(star_names(hits[h].evidence), star_names(alone)) << f.name;
                    ++h;
                }
        EXPECT_EQ(h, hits.size());
        for (std::size_t i = 0; i < forms.size(); ++i) {
            for (const q::PatternReading& r : forms[i].readings) {
                std::string text = texts[i].first;
                if (r.body) text = on_body(text);
                if (r.layer == q::Layer::decade) text = on_layer(text, "大限");
                if (r.layer == q::Layer::year) text = on_layer(text, "流年");
                const q::Query expected = q::parse_query(text);
                if (r.layer == q::Layer::decade && !layers.decade) continue;
                if (expected.needs_moment() && r.layer == q::Layer::natal && !layers.decade) continue;
                EXPECT_EQ(q::evaluate(r.query, chart, &layers, {}), q::evaluate(expected, chart, &layers, {}))
                    << date << " " << time << " " << text;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 400 * 300);
}

TEST(Patterns, AMomentAddsTheDecadeAndTheYear) {
    const ziwei::core::Chart chart = cast("1990-05-12", "08:30");
    const ziwei::core::Yunxian layers = layers_at(chart, "2026-01-03");
    const std::vector<q::PatternHit> natal = q::find_patterns(q::builtin_patterns(), chart, nullptr);
    const std::vector<q::PatternHit> all = q::find_patterns(q::builtin_patterns(), chart, &layers);
    // Without a moment no layer is read, and the timing patterns that name their layers are left out.
    for (const q::PatternHit& h : natal) {
        EXPECT_EQ(h.reading->layer, q::Layer::natal);
        EXPECT_FALSE(h.reading->query.needs_moment()) << h.form->name;
    }
    ASSERT_GT(all.size(), natal.size());
    // Natal readings first, in the same order, then the layers'.
    for (std::size_t i = 0; i < natal.size(); ++i) EXPECT_EQ(all[i].form, natal[i].form);
    // The decade 庚辰 puts its 田宅 on 未 (empty), whose 四正 reaches 丑's 太阳 and
    // 太阴: the variant 三方照 forms there, the primary (日月 in 田宅 itself) does not,
    // and the natal 田宅 (辰: 紫微 天相) has neither.
    const q::PatternHit* wide = find_hit(all, "日月照璧", "三方照 [Y]", q::Layer::decade);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(q::reading_palace(*wide->form, *wide->reading), "田宅");
    EXPECT_EQ(star_names(wide->evidence), (std::set<std::string>{"太阳", "太阴"}));
    EXPECT_EQ(find_hit(all, "日月照璧", "", q::Layer::decade), nullptr);
    EXPECT_EQ(find_hit(all, "日月照璧", "三方照 [Y]"), nullptr);
}

TEST(Patterns, ATableRowThatDoesNotReadIsNamed) {
    try {
        q::read_pattern_table("# header\nX\t\t命\tall\t命宫 有 紫薇\t\n");
        FAIL() << "a misspelt star was read";
    } catch (const q::QueryError& e) {
        EXPECT_NE(std::string(e.what()).find("格局表第 2 行"), std::string::npos) << e.what();
    }
    EXPECT_THROW(q::read_pattern_table("X\t命\n"), q::QueryError);
}

}  // namespace
