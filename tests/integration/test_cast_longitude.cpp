// A longitude that names no meridian is refused by every route that casts,
// with the parameter's name, before anything is cast or saved; the ends of
// the range and text that is no number (the default) are cast as before,
// and text that is no number is not saved.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/application.hpp"
#include "support/process.hpp"

namespace {

using Json = nlohmann::ordered_json;
using namespace ziwei::testing;

const std::vector<std::string> FORM = {"Content-Type: application/x-www-form-urlencoded"};

TEST(CastLongitude, EveryCastingRouteRefusesALongitudeOutsideTheGlobe) {
    TempDir data{"ziwei-longitude"};
    Application app(data / "data");
    ASSERT_TRUE(app.started()) << app.child().err();
    auto ask = [&](const std::string& route, const std::string& longitude) {
        if (route == "POST /api/charts")
            return http(app.port(), "POST", "/api/charts", "date=1990-5-1&longitude=" + longitude, FORM);
        return http(app.port(), "GET", route + "?date=1990-5-1&longitude=" + longitude);
    };
    const char* routes[] = {"/api/chart", "/api/luck", "/api/flying", "POST /api/charts"};
    for (const char* route : routes) {
        for (const char* longitude : {"99999", "-180.01", "nan", "1e400"}) {
            HttpReply r = ask(route, longitude);
            EXPECT_EQ(r.status, 400) << route << " " << longitude << " " << r.body;
            const Json body = Json::parse(r.body, nullptr, false);
            EXPECT_EQ(body.value("error", std::string()),
                      std::string("经度（longitude）应在 -180 到 180 之间：") + longitude)
                << route << " " << r.body;
        }
        for (const char* longitude : {"180", "-180"}) {
            HttpReply r = ask(route, longitude);
            EXPECT_EQ(r.status, 200) << route << " " << longitude << " " << r.body;
        }
        // Text that is no number: the default for a cast; a save, which
        // would keep the text, refuses it.
        const bool save = std::string(route) == "POST /api/charts";
        HttpReply r = ask(route, "%E4%B8%9C%E7%BB%8F");  // "东经"
        EXPECT_EQ(r.status, save ? 400 : 200) << route << " " << r.body;
        if (save) {
            EXPECT_EQ(Json::parse(r.body, nullptr, false).value("error", ""), "经度（longitude）应为数字：东经");
        }
    }
    // Only the two accepted saves were stored.
    const Json list = Json::parse(http(app.port(), "GET", "/api/charts").body);
    EXPECT_EQ(list["total"], 2);
}

}  // namespace
