// China's summer time (1986-1991) through the real `ziwei --browser` and
// `ziwei-cast`: a clock time without a zone refused with both readings at
// the time field when the page asks (`dst=ask`), each reading cast by every
// casting route, kept with the saved record, in batch lines and as --dst.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/util/percent.hpp"
#include "support/application.hpp"
#include "support/process.hpp"

namespace {

using Json = nlohmann::ordered_json;
using namespace ziwei::testing;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Both names and values are percent-encoded and the pairs keep their order. The result serves as a
// query string in get and as a form body in save; no fields give an empty string.
std::string encoded(const Fields& fields) {
    std::string out;
    for (const auto& [k, v] : fields)
        out += (out.empty() ? "" : "&") + ziwei::app::percent_encode_segment(k) + "=" +
               ziwei::app::percent_encode_segment(v);
    return out;
}

// Has no dst field, so each test picks the reading by adding one through with.
const Fields SUMMER_BIRTH = {{"date", "1988-07-01"}, {"time", "08:10"}, {"gender", "female"}};

// Takes f by value, so the shared birth stays unchanged. Fields are appended, not replaced: a key
// already in f would be sent twice.
Fields with(Fields f, const Fields& more) {
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

// GoogleTest builds a new fixture for each test, so every test has its own program and data
// folder, and saved ids never carry over.
class SummerTimeRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<Application>(data_.path() / "data");
        // A fatal failure in SetUp keeps the test body from running against a program that did not
        // start.
        ASSERT_TRUE(app_->started()) << app_->child().err();
    }
    HttpReply get(const std::string& route, const Fields& fields) {
        return http(app_->port(), "GET", route + "?" + encoded(fields));
    }
    // Returns -1 when the reply carries no id. The status check is an EXPECT because ASSERT macros
    // need a function returning void.
    int save(const Fields& fields) {
        const HttpReply r = http(app_->port(), "POST", "/api/charts", encoded(fields),
                                 {"Content-Type: application/x-www-form-urlencoded"});
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body).value("id", -1);
    }
    Json record(int id) {
        return Json::parse(http(app_->port(), "GET", "/api/charts/" + std::to_string(id)).body)["item"];
    }

    // Declared before app_, so it exists when SetUp uses it and is destroyed only after app_.
    TempDir data_{"ziwei-summer-time"};
    std::unique_ptr<Application> app_;
};

}  // namespace

// Asked, every casting route answers the same 400: the message, the field and
// the two readings; 1985 has no summer time and casts as it always did.
TEST_F(SummerTimeRoutes, AskedEveryCastingRouteOffersBothReadings) {
    // The order counts: summer comes first, and ordered_json also compares the order of keys
    // within an object.
    const Json choices = {{{"dst", "summer"}, {"label", "钟表为夏令时（UTC+9）"}},
                          {{"dst", "standard"}, {"label", "按标准时间（UTC+8）"}}};
    for (const char* route : {"/api/chart", "/api/luck", "/api/flying", "/api/extras"}) {
        const HttpReply r = get(route, with(SUMMER_BIRTH, {{"dst", "ask"}}));
        ASSERT_EQ(r.status, 400) << route;
        const Json body = Json::parse(r.body);
        EXPECT_EQ(body["field"], "time") << route;
        EXPECT_EQ(body["dst_choices"], choices) << route;
        EXPECT_NE(body["error"].get<std::string>().find("1988-07-01 08:10"), std::string::npos) << route;
        for (const char* dst : {"summer", "standard"})
            EXPECT_EQ(get(route, with(SUMMER_BIRTH, {{"dst", dst}})).status, 200) << route << " " << dst;
        const Fields none = {{"date", "1985-07-01"}, {"time", "08:10"}, {"gender", "female"}};
        // The bodies are compared as raw text, so asking about a date without summer time may not
        // add even a dst_reading.
        EXPECT_EQ(get(route, with(none, {{"dst", "ask"}})).body, get(route, none).body) << route;
    }
    // Without `dst` a request answers as before: standard time.
    const Json plain = Json::parse(get("/api/chart", SUMMER_BIRTH).body);
    Json standard = Json::parse(get("/api/chart", with(SUMMER_BIRTH, {{"dst", "standard"}})).body);
    EXPECT_EQ(standard["meta"]["dst_reading"], "standard");
    // The mark is the one permitted difference from the plain chart; with it removed, everything
    // else must match.
    standard["meta"].erase("dst_reading");
    EXPECT_EQ(standard, plain);
    const Json summer = Json::parse(get("/api/chart", with(SUMMER_BIRTH, {{"dst", "summer"}})).body);
    // 08:10 at UTC+9 is 07:10 at UTC+8, and the expected solar time lies four minutes before that.
    EXPECT_EQ(summer["meta"]["solar_time"], "1988-07-01 07:06");
    // A bad value is refused with the plain body.
    const HttpReply bad = get("/api/chart", with(SUMMER_BIRTH, {{"dst", "maybe"}}));
    EXPECT_EQ(bad.status, 400);
    // Comparing the whole object also proves that field and dst_choices are absent here.
    EXPECT_EQ(Json::parse(bad.body),
              (Json{{"error", "夏令时读法（dst）不正确：maybe（应为 summer、standard 或 ask）"}}));
}

// Each reading is a record of its own that keeps its reading, and its casting
// rules still list as rules.
TEST_F(SummerTimeRoutes, SavedRecordsKeepTheirReading) {
    const int plain = save(SUMMER_BIRTH);
    const int summer = save(with(SUMMER_BIRTH, {{"dst", "summer"}}));
    const int standard = save(with(SUMMER_BIRTH, {{"dst", "standard"}}));
    // Plain and standard cast alike but must still get separate ids; only repeating the same
    // reading, as below, returns the existing id.
    EXPECT_NE(summer, plain);
    EXPECT_NE(summer, standard);
    EXPECT_NE(standard, plain);
    EXPECT_EQ(save(with(SUMMER_BIRTH, {{"dst", "summer"}})), summer);
    EXPECT_EQ(record(summer)["chart"]["meta"]["dst_reading"], "summer");
    EXPECT_EQ(record(standard)["chart"]["meta"]["dst_reading"], "standard");
    EXPECT_FALSE(record(plain)["chart"]["meta"].contains("dst_reading"));

    const int lichun = save(with(SUMMER_BIRTH, {{"dst", "summer"}, {"year_boundary", "lichun"}}));
    const Json list = Json::parse(http(app_->port(), "GET", "/api/charts").body);
    bool found = false;
    for (const Json& item : list["items"]) {
        if (item["id"] != lichun) continue;
        found = true;
        // The record was saved with dst as well, so an exact match shows that the reading is not
        // listed among the rules.
        EXPECT_EQ(item["rules"], (Json{{"year_boundary", "lichun"}}));
    }
    // Without this check the loop would pass silently if the record were missing from the list.
    EXPECT_TRUE(found);
}

TEST(CastSummerTime, TheOptionAndBatchLinesChooseTheReading) {
    const RunResult summer = run_cast(
        {"--date", "1988-07-01", "--time", "08:10", "--dst", "summer", "--format", "json"});
    ASSERT_EQ(summer.status, 0) << summer.err;
    EXPECT_EQ(Json::parse(summer.out)["meta"]["dst_reading"], "summer");
    const RunResult asked = run_cast({"--date", "1988-07-01", "--time", "08:10", "--dst", "ask"});
    // A single cast that has to ask fails with status 1, while the batch below exits with 0 and
    // reports the refusal in that line's own output.
    EXPECT_EQ(asked.status, 1);
    EXPECT_NE(asked.err.find("钟表为夏令时（UTC+9）"), std::string::npos) << asked.err;

    const RunResult batch = run_cast({"--batch"}, R"({"date": "1988-07-01", "time": "08:10", "dst": "summer"})"
                                                  "\n"
                                                  R"({"date": "1988-07-01", "time": "08:10", "dst": "ask"})"
                                                  "\n");
    ASSERT_EQ(batch.status, 0) << batch.err;
    const std::size_t first_end = batch.out.find('\n');
    // Parsed before comparing, so differences in whitespace between the two outputs do not matter.
    EXPECT_EQ(Json::parse(batch.out.substr(0, first_end)), Json::parse(summer.out));
    // Cuts out the second line: with newlines at 10 and 25 it takes 14 characters from position
    // 11.
    const Json refused = Json::parse(
        batch.out.substr(first_end + 1, batch.out.find('\n', first_end + 1) - first_end - 1));
    EXPECT_NE(refused["error"].get<std::string>().find("按标准时间（UTC+8）"), std::string::npos);
}
