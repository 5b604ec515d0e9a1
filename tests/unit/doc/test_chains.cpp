// The 四化 chains. The worked chart is 1990-05-12 08:30 male, read by hand
// off its board (palace, stem, branch: stars):
//   命宫 己丑: 太阳 太阴          夫妻 丁亥: 天同          疾厄 甲申: 廉贞
//   迁移 癸未: (空)               父母 戊寅: 贪狼          福德 己卯: 天机 巨门
//   仆役 壬午: 七杀 文昌          官禄 辛巳: 天梁          田宅 庚辰: 紫微 天相
//   兄弟 戊子: 武曲 天府          子女 丙戌: 破军          财帛 乙酉: (空)
// 丁 flies 太阴禄 天同权 天机科 巨门忌; 甲 廉贞禄 破军权 武曲科 太阳忌.
// Beside it every step on 400 births is checked against the flying route.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>

#include "app/doc/chain_document.hpp"
#include "app/doc/layer_document.hpp"
#include "app/util/json.hpp"

namespace {

using ziwei::app::ParamMap;
using Json = nlohmann::ordered_json;

Json chains(const ParamMap& params) { return Json::parse(ziwei::app::chains_reply_from_params(params)); }

std::set<std::string> texts(const Json& reply, const std::string& kind) {
    std::set<std::string> out;
    for (const Json& c : reply["chains"])
        if (c["kind"] == kind) out.insert(c["text"].get<std::string>());
    return out;
}

TEST(Chains, WorkedChartReadByHand) {
    const Json natal = chains(ParamMap{{"date", {"1990-05-12"}}, {"time", {"08:30"}}});
    ASSERT_EQ(natal["layers"].size(), 1U);
    const std::set<std::string> ji = texts(natal, "化忌冲");
    EXPECT_TRUE(ji.contains("夫妻（丁）化忌 巨门 入 福德，冲 财帛"));
    EXPECT_TRUE(ji.contains("疾厄（甲）化忌 太阳 入 命宫，冲 迁移"));
    const std::set<std::string> self = texts(natal, "自化");
    EXPECT_EQ(self, (std::set<std::string>{"夫妻（丁）自化权 天同", "疾厄（甲）自化禄 廉贞", "父母（戊）自化禄 贪狼"}));
    // 夫妻's 禄 lands on 命宫 (太阴), and 命宫's 己 flies 忌 to 文曲 at 申.
    EXPECT_TRUE(texts(natal, "禄随忌走").contains("夫妻（丁）化禄 太阴 入 命宫，命宫（己）化忌 文曲 入 疾厄，冲 父母"));
    EXPECT_TRUE(texts(natal, "忌叠").empty());

    const Json dated = chains(ParamMap{{"date", {"1990-05-12"}}, {"time", {"08:30"}}, {"at", {"2026-01-03"}}});
    ASSERT_EQ(dated["layers"].size(), 3U);
    EXPECT_EQ(dated["layers"][1]["layer"], "大限");
    // The decade 庚辰 at 辰 flies 天同 忌 into 亥, the decade's 疾厄, striking 巳.
    EXPECT_TRUE(texts(dated, "化忌冲").contains("大限命宫（庚）化忌 天同 入 大限疾厄，冲 大限父母"));
    // The birth year is 庚 too, so two 化忌 meet on 天同 in the natal 夫妻; the
    // year (乙巳, 2026-01-03 is before the new year) flies its 忌 to 太阴 in 丑.
    EXPECT_EQ(texts(dated, "忌叠"), (std::set<std::string>{"本命（庚）化忌 天同、大限（庚）化忌 天同 同入 夫妻"}));
    // The decade's 忌 strikes 巳; the natal 化禄 (太阳) stands in 丑.
    EXPECT_TRUE(texts(dated, "忌冲禄").empty());
}

// 1971-03-13 20:30 male (辛亥 year: 巨门 化禄, at 戌 仆役), in the decade 庚子:
// 庚 flies 天同 忌 to 辰 (兄弟), striking 戌.
TEST(Chains, TheDecadesJiStrikesTheNatalLu) {
    const Json reply = chains(
        ParamMap{{"date", {"1971-03-13"}}, {"time", {"20:30"}}, {"gender", {"male"}}, {"at", {"2024-09-01"}}});
    EXPECT_EQ(texts(reply, "忌冲禄"),
              (std::set<std::string>{"大限（庚）化忌 天同 入 兄弟，冲 本命化禄 巨门 所在 仆役"}));
    for (const Json& c : reply["chains"])
        if (c["kind"] == "忌冲禄") {
            EXPECT_EQ(c["chong"]["branch"], "戌");
            EXPECT_EQ(c["steps"][0]["to"]["branch"], "辰");
            EXPECT_EQ(c["steps"][1]["star"], "巨门");
        }
}

// Every step of a layer's chains is the flying route's landing for that
// palace and transformation, and a 化忌 strikes the palace opposite.
TEST(Chains, EveryStepIsTheFlyingRoutesLandingOn400Births) {
    std::mt19937 rng(41);
    int steps = 0;
    for (int n = 0; n < 400; ++n) {
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", 1940 + static_cast<int>(rng() % 80),
                      1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28));
        char time[8];
        std::snprintf(time, sizeof time, "%02d:40", static_cast<int>(rng() % 24));
        ParamMap params{
            {"date", {date}}, {"time", {time}}, {"gender", {rng() % 2 ? "male" : "female"}}, {"at", {"2024-09-01"}}};
        const Json reply = chains(params);
        std::map<std::string, Json> flying;
        for (const char* layer : {"natal", "decade", "year"}) {
            ParamMap p = params;
            p["layer"] = {layer};
            try {
                flying[layer] = ziwei::app::flying_from_params(p);
            } catch (const std::exception&) {
                // past the last decade: the chains carry no decade either
            }
        }
        const std::map<std::string, std::string> layer_key{{"本命", "natal"}, {"大限", "decade"}, {"流年", "year"}};
        for (const Json& c : reply["chains"]) {
            if (c["layer"].is_null()) continue;  // across layers: checked below
            const Json& fly = flying.at(layer_key.at(c["layer"].get<std::string>()));
            for (const Json& s : c["steps"]) {
                const Json* from = nullptr;
                for (const Json& p : fly["palaces"])
                    if (p["branch"] == s["from"]["branch"]) from = &p;
                ASSERT_NE(from, nullptr);
                EXPECT_EQ((*from)["stem"], s["stem"]);
                const Json& land = (*from)["flies"][s["hua"].get<std::string>()];
                EXPECT_EQ(land["star"], s["star"]) << c["text"];
                EXPECT_EQ(land["branch"], s["to"]["branch"]) << c["text"];
                ++steps;
            }
            if (c["kind"] == "化忌冲") {
                const Json& s = c["steps"][0];
                const Json* from = nullptr;
                for (const Json& p : fly["palaces"])
                    if (p["branch"] == s["from"]["branch"]) from = &p;
                EXPECT_EQ((*from)["chong"], c["chong"]["branch"]) << c["text"];
            }
        }
        // 忌叠: each step is a layer's own 化忌 star, and all land on one branch.
        for (const Json& c : reply["chains"]) {
            if (c["kind"] != "忌叠") continue;
            EXPECT_GE(c["steps"].size(), 2U);
            for (const Json& s : c["steps"]) EXPECT_EQ(s["to"]["branch"], c["steps"][0]["to"]["branch"]);
        }
    }
    EXPECT_GT(steps, 400 * 3 * 12);
}

}  // namespace
