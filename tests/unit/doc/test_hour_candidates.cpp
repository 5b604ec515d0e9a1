// The candidate charts of an uncertain hour: the facts of a candidate worked
// out by hand (1990-05-12 辰: 命宫 丑 with 太阳 太阴, 身宫 酉, 火六局, on
// 2026-01-03 the decade 36-45 at 辰), the spans, and each change between
// neighbours checked against the chart documents of the two candidates.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/doc/document.hpp"
#include "app/doc/hour_candidates.hpp"
#include "app/util/json.hpp"
#include "base/error.hpp"

namespace {

using Json = nlohmann::ordered_json;
using ziwei::app::ParamMap;

// The reply comes back as JSON text and is parsed here. A refusal is thrown before there is any
// text, so it reaches the caller as ziwei::Error.
Json hours(ParamMap p) { return Json::parse(ziwei::app::hour_candidates_from_params(p)); }

std::vector<std::string> shichen_of(const Json& reply) {
    std::vector<std::string> out;
    for (const Json& c : reply["hours"]) out.push_back(c["shichen"]);
    return out;
}

// star -> the palace it stands in, from a candidate's chart document.
std::map<std::string, std::string> major_palaces(const Json& params) {
    ParamMap p;
    // Sends a candidate's params back as a chart request, each value as a list of one. This proves
    // that they are enough by themselves to cast the candidate's chart.
    for (const auto& [k, v] : params.items()) p[k] = {v.get<std::string>()};
    std::map<std::string, std::string> out;
    const Json doc = ziwei::app::build_from_params(p);
    for (const Json& palace : doc["palaces"])
        for (const Json& s : palace["major_stars"]) out[s["name"]] = palace["name"];
    return out;
}

}  // namespace

TEST(HourCandidates, TheMorningsChartsWithTheirFacts) {
    const Json reply = hours({{"date", {"1990-05-12"}},
                              {"time", {"08:30"}},
                              {"hours", {"上午"}},
                              {"at", {"2026-01-03"}},
                              {"q", {"命宫 有 太阳,太阴"}}});
    ASSERT_EQ(shichen_of(reply), (std::vector<std::string>{"卯", "辰", "巳", "午"}));
    const Json& chen = reply["hours"][1];
    // dump() compares the text, so the order of the members counts too. The time 08:30 has given
    // way to the double hour, and hours, at and q are not carried over.
    EXPECT_EQ(chen["params"].dump(), R"({"date":"1990-05-12","shichen":"辰"})");
    EXPECT_EQ(chen["ming"].dump(), R"({"branch":"丑","stars":["太阳","太阴"]})");
    EXPECT_EQ(chen["shen"], "酉");
    EXPECT_EQ(chen["ju"], "火六局");
    // 2026-01-03 is still in lunar 2025, so the age is 2025 - 1990 + 1 = 36, the first year of
    // this decade. From 丑 the decades go forward one branch at a time: 6 at 丑, 16 at 寅, 26 at 卯,
    // 36 at 辰.
    EXPECT_EQ(chen["decade"].dump(), R"({"start_age":36,"end_age":45,"branch":"辰","childhood":false})");
    EXPECT_EQ(chen["match"], true);
    // 命宫 goes back one branch an hour in the fourth month: 寅 丑 子 亥.
    std::vector<std::string> ming;
    for (const Json& c : reply["hours"]) ming.push_back(c["ming"]["branch"]);
    EXPECT_EQ(ming, (std::vector<std::string>{"寅", "丑", "子", "亥"}));
}

TEST(HourCandidates, SpansAndTheirRefusal) {
    const ParamMap birth{{"date", {"1990-05-12"}}};
    const auto span = [&](const char* s) {
        // Each call works on its own copy, so one span does not carry over into the next.
        ParamMap p = birth;
        p["hours"] = {s};
        return shichen_of(hours(p));
    };
    // Without a span the whole day is listed. That makes 13 and not 12, because the 子 hour is
    // split into 早子 and 晚子.
    EXPECT_EQ(shichen_of(hours(birth)).size(), 13U);
    EXPECT_EQ(span("下午"), (std::vector<std::string>{"午", "未", "申", "酉"}));
    // The night is two stretches of one calendar day, listed from early to late, so 早子 comes first
    // and 晚子 last.
    EXPECT_EQ(span("夜间"), (std::vector<std::string>{"早子", "丑", "寅", "卯", "酉", "戌", "亥", "晚子"}));
    EXPECT_EQ(span("寅-辰"), (std::vector<std::string>{"寅", "卯", "辰"}));
    for (const char* bad : {"辰-寅", "清晨", "寅-"}) {
        try {
            span(bad);
            // Reached only when the span was accepted, which would otherwise pass unnoticed.
            ADD_FAILURE() << bad;
        } catch (const ziwei::Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("时辰范围（hours）不正确：") + bad +
                                                 "（应为 全部、上午、下午、夜间，或如 卯-巳 的一段，由早到晚）");
        }
    }
}

TEST(HourCandidates, EachChangeIsWhatTheTwoDocumentsSay) {
    for (const char* date : {"1990-05-12", "1975-11-30", "2003-02-01"}) {
        const Json reply = hours({{"date", {date}}, {"gender", {"female"}}});
        // Thirteen candidates have twelve pairs of neighbours, so change i lies between hours i
        // and i + 1.
        ASSERT_EQ(reply["changes"].size(), 12U);
        for (std::size_t i = 0; i < 12; ++i) {
            const Json& change = reply["changes"][i];
            const Json& a = reply["hours"][i];
            const Json& b = reply["hours"][i + 1];
            EXPECT_EQ(change["from"], a["shichen"]);
            EXPECT_EQ(change["to"], b["shichen"]);
            EXPECT_EQ(change["ming_moved"], a["ming"]["branch"] != b["ming"]["branch"]);
            const auto before = major_palaces(a["params"]);
            const auto after = major_palaces(b["params"]);
            // Starts as an empty array because a default Json is null, which would not equal the
            // empty list of a change that moves no star.
            Json expected = Json::array();
            // Palaces are compared by name and not by branch, so a star that keeps its branch is
            // still listed when the palace around it is renamed.
            for (const auto& [star, palace] : before)
                if (after.at(star) != palace)
                    expected.push_back({{"name", star}, {"from", palace}, {"to", after.at(star)}});
            Json listed = change["stars"];
            // The expected list comes out of a std::map and so in byte order of the names; the
            // reply's list is put into that order before the two are compared.
            std::sort(listed.begin(), listed.end(), [](const Json& x, const Json& y) { return x["name"] < y["name"]; });
            EXPECT_EQ(listed, expected) << date << " " << change["from"] << "→" << change["to"];
        }
    }
}
