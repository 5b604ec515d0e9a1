// `ziwei-cast --extras`: the extras route's reply as JSON, or the rings and
// centre facts under the text drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/doc/chart_request.hpp"
#include "app/doc/layer_document.hpp"
#include "app/http/server.hpp"
#include "core/chart.hpp"
#include "core/extras.hpp"
#include "core/render.hpp"
#include "core/render_layers.hpp"
#include "core/yunxian.hpp"
#include "support/app_server.hpp"
#include "support/process.hpp"

namespace {

using namespace ziwei::app;
using namespace ziwei::testing;

// A birth as caster options and as the route's query.
struct Birth {
    // Both fields must describe the same birth, since the two replies are compared byte for byte.
    // The query is percent-encoded where needed: 晚子 is %E6%99%9A%E5%AD%90.
    std::vector<std::string> args;
    std::string query;
};

// The first entry is also used by the text and failure tests; changing it means changing the
// parameters written out in TextGoesUnderTheDrawing.
const std::vector<Birth> BIRTHS = {
    {{"--date", "1990-06-04", "--time", "04:55", "--gender", "female"}, "date=1990-06-04&time=04:55&gender=female"},
    {{"--date", "1984-02-02", "--time", "23:30", "--longitude", "116.4"}, "date=1984-02-02&time=23:30&longitude=116.4"},
    {{"--date", "1975-9-1", "--calendar", "lunar", "--shichen", "晚子", "--gender", "female"},
     "date=1975-9-1&calendar=lunar&shichen=%E6%99%9A%E5%AD%90&gender=female"},
    {{"--date", "2001-12-07", "--time", "18:20", "--tz", "America/Vancouver", "--longitude", "-123.1"},
     "date=2001-12-07&time=18:20&tz=America/Vancouver&longitude=-123.1"},
};

// Takes the options by value and returns the longer list, so the shared births stay as they are
// from one test to the next.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& extra) {
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

}  // namespace

TEST(CastExtras, JsonIsTheRoutesReply) {
    TempDir web{"ziwei-cast-extras-web"};
    std::unique_ptr<LocalServer> server = start_app_server(web.path());
    for (const Birth& b : BIRTHS) {
        // An empty string stands for no date: neither --at nor at= is then added. Four births with
        // two settings make eight comparisons.
        for (const std::string at : {"", "2025-06-01"}) {
            std::vector<std::string> args = with(b.args, {"--format", "json", "--extras"});
            std::string target = "/api/extras?" + b.query;
            if (!at.empty()) {
                args = with(args, {"--at", at});
                target += "&at=" + at;
            }
            const HttpReply reply = http(server->port(), "GET", target);
            ASSERT_EQ(reply.status, 200) << target << " " << reply.body;
            const RunResult cast = run_cast(args);
            ASSERT_EQ(cast.status, 0) << cast.err;
            // The route's body ends without a line feed, while the caster adds one.
            EXPECT_EQ(cast.out, reply.body + "\n") << target;
        }
    }
}

TEST(CastExtras, TextGoesUnderTheDrawing) {
    // The birth of BIRTHS[0] as parameters, for building the expected text in this process.
    const ParamMap params = {{"date", {"1990-06-04"}}, {"time", {"04:55"}}, {"gender", {"female"}}};
    const auto chart = ziwei::core::build_chart(read_chart_params(params).input);
    const std::string drawing = ziwei::core::render_text(chart);

    const RunResult plain = run_cast(with(BIRTHS[0].args, {"--extras"}));
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out,
              drawing + "\n\n" + ziwei::core::render_extras_text(chart, ziwei::core::chart_extras(chart)) + "\n");
    // The expected text above comes from the same renderer as the output, so an error in it would
    // pass unseen; this fixed line of facts would catch it.
    EXPECT_NE(plain.out.find("\n\n命主 廉贞  身主 火星  来因宫 辰\n"), std::string::npos) << plain.out;

    // With a date: the layers, then the rings with the year's two (2025, 巳).
    const RunResult dated = run_cast(with(BIRTHS[0].args, {"--extras", "--at", "2025-06-01"}));
    ASSERT_EQ(dated.status, 0) << dated.err;
    const std::string layers = ziwei::core::render_yunxian_text(ziwei::core::yunxian(chart, *read_date("2025-06-01")));
    // The 5 is the year's branch counted from 子 as 0: 子, 丑, 寅, 卯, 辰, 巳. For 2025, (2025 - 4) mod
    // 12 is 5.
    const std::string rings = ziwei::core::render_extras_text(chart, ziwei::core::chart_extras(chart, 5));
    EXPECT_EQ(dated.out, drawing + "\n\n" + layers + "\n\n" + rings + "\n");
    // Shows that the year's rings are really in the expected text, as the equality alone would
    // also hold if both sides lacked them.
    EXPECT_NE(rings.find("流年岁前"), std::string::npos) << rings;
}

TEST(CastExtras, Failures) {
    // Each option is valid alone; the pair is refused as a usage error, status 2, unlike the
    // unreadable date below, which fails with status 1.
    const RunResult both = run_cast(with(BIRTHS[0].args, {"--extras", "--flying"}));
    EXPECT_EQ(both.status, 2);
    const RunResult bad = run_cast(with(BIRTHS[0].args, {"--format", "json", "--extras", "--at", "2025/06/01"}));
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "流年日期格式不正确：2025/06/01\n");
}
