// The history routes through the real `ziwei --browser` on a loopback port,
// with its data folder in a temp dir: statuses, member order and the edge
// cases of saving, listing, reading back, categories and deleting.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <tuple>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/http/http_parse.hpp"
#include "support/application.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace ziwei::testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ziwei::app::percent_encode_segment;

namespace {

// ordered_json keeps the members in the order they stood in the parsed text, so the keys come back
// in the order a client receives them. Comparing the vector with a literal list checks names,
// count and order at once.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// Both halves of each pair are percent-encoded, so Chinese text or a space can be given as it is.
// The separator goes in whenever the body already holds something; since each pair adds at least
// "=", that works even for an empty key and value. No pairs give an empty body.
std::string form(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [k, v] : fields) {
        if (!body.empty()) body += '&';
        body += percent_encode_segment(k) + "=" + percent_encode_segment(v);
    }
    return body;
}

// call() sends this with everything but a GET that has no body. A save under another content type
// is answered 415 before its fields are looked at.
const std::vector<std::string> FORM_HEADER = {"Content-Type: application/x-www-form-urlencoded"};

// A reply with its body already parsed. If the server sent something other than JSON, body is a
// discarded value and call() has already recorded the failure.
struct Reply {
    int status = 0;
    Json body;
    std::string content_type;
};

// GoogleTest builds a new fixture object for each test, so each one has its own data folder and
// its own server. That is why tests can expect the first id to be 1 and name exact totals.
// Requests go through call(), while database() looks at the same store from outside the server.
class HistoryRoutes : public ::testing::Test {
protected:
    // The folder comes from the virtual data_dir(), which works here because the object is fully
    // built; the same call in a constructor would miss an override. A failed ASSERT in SetUp keeps
    // the test body from running against a server that did not start.
    void SetUp() override {
        app_ = std::make_unique<Application>(data_dir());
        ASSERT_TRUE(app_->started()) << app_->child().err();
    }

    // A derived fixture overrides this to prepare the folder before the server starts. It is
    // called again by database() and by tests, so an override must give the same path each time.
    virtual fs::path data_dir() { return data_ / "data"; }

    // A PUT or POST with an empty body still carries the form type. An empty save therefore gets
    // as far as the check for the birth date and answers 400, not 415, and an empty PUT reads as a
    // form with no fields.
    Reply call(const std::string& method, const std::string& target, const std::string& body = "") {
        HttpReply r = http(app_->port(), method, target, body,
                           body.empty() && method == "GET" ? std::vector<std::string>{} : FORM_HEADER);
        Reply out;
        out.status = r.status;
        out.content_type = r.header("content-type");
        // The third argument turns parse exceptions off: text that is not JSON gives a discarded
        // value. The EXPECT below then reports the method, target and raw body, where an exception
        // would end the test without them.
        out.body = Json::parse(r.body, nullptr, false);
        EXPECT_FALSE(out.body.is_discarded()) << method << " " << target << ": " << r.body;
        return out;
    }
    Reply get(const std::string& target) { return call("GET", target); }

    // ASSERT macros need a void function, so a failed save is recorded with EXPECT and the test
    // goes on. The result is -1 when the reply object has no id.
    std::int64_t save(std::initializer_list<std::pair<std::string, std::string>> fields) {
        Reply r = call("POST", "/api/charts", form(fields));
        EXPECT_EQ(r.status, 200) << r.body.dump();
        return r.body.value("id", std::int64_t{-1});
    }

    // A second connection to the file the server uses. The flags do not include create, so opening
    // throws until a store call has made the file. The 8000 is a busy timeout in milliseconds: a
    // statement waits that long for the server's lock before it fails.
    SQLite::Database database() {
        return SQLite::Database((data_dir() / "charts.db").string(), SQLite::OPEN_READWRITE, 8000);
    }

    // Declared before app_, so it is destroyed after it: the server object is gone before the temp
    // folder object is.
    TempDir data_{"ziwei-history"};
    std::unique_ptr<Application> app_;
};

}  // namespace

// ---------------------------------------------------------------- saving

TEST_F(HistoryRoutes, TheDatabaseAppearsWithTheFirstStoreCallNotAtStartUp) {
    EXPECT_FALSE(fs::exists(data_dir() / "charts.db"));
    EXPECT_EQ(get("/api/chart").status, 200);  // casting alone needs no store
    EXPECT_FALSE(fs::exists(data_dir() / "charts.db"));
    // Listing is the first request here that needs the store, and a read is enough to create the
    // file.
    EXPECT_EQ(get("/api/charts").status, 200);
    EXPECT_TRUE(fs::exists(data_dir() / "charts.db"));
    EXPECT_FALSE(fs::exists(data_dir() / ".write_probe"));
}

// The columns of a saved record say what the chart that was cast says: the
// request is read once, so the two can never disagree.
TEST_F(HistoryRoutes, StoredColumnsAreTheFactsOfTheChartThatWasCast) {
    // One save, with the two columns whose expected value is written out. The other columns are
    // compared with the meta of the same record's chart, so they need no expected text here.
    struct Case {
        std::vector<std::pair<std::string, std::string>> fields;
        int leap;          // expected column
        double longitude;  // expected column, and the document's
    };
    // Each row has its own birth date, since a repeated birth would refresh an earlier record. The
    // first row keeps leap=1 although its date is solar. The longitude rows show that a value not
    // sent becomes 120, that " 120 " is trimmed to the same number, and that "0" is a real
    // longitude and does not fall back to 120.
    const std::vector<Case> cases = {
        {{{"date", "1990-05-12"}, {"leap", "1"}}, 1, 120.0},
        {{{"date", "2020-4-10"}, {"calendar", "lunar"}, {"leap", "1"}}, 1, 120.0},
        {{{"date", "1990-05-15"}, {"longitude", "120"}}, 0, 120.0},
        {{{"date", "1990-05-16"}, {"longitude", "120.0"}}, 0, 120.0},
        {{{"date", "1990-05-17"}, {"longitude", " 120 "}}, 0, 120.0},
        {{{"date", "1990-05-19"}, {"longitude", "0"}}, 0, 0.0},
        {{{"date", "1990-05-20"}, {"longitude", "87.6"}, {"time", "23:30"}}, 0, 87.6},
    };
    for (const auto& c : cases) {
        const std::string body = form(c.fields);
        Reply saved = call("POST", "/api/charts", body);
        ASSERT_EQ(saved.status, 200) << body << " " << saved.body.dump();
        Reply read = get("/api/charts/" + std::to_string(saved.body["id"].get<std::int64_t>()));
        ASSERT_EQ(read.status, 200) << body;
        const Json& item = read.body["item"];
        // The chart document inside the record is the other side of each comparison below.
        const Json& meta = item["chart"]["meta"];
        SCOPED_TRACE(body);
        EXPECT_EQ(item["leap"], c.leap);
        // The column holds leap as 0 or 1 and the document as a boolean, so the boolean is turned
        // into a number first.
        EXPECT_EQ(item["leap"], meta["input_leap"].get<bool>() ? 1 : 0);
        EXPECT_DOUBLE_EQ(item["longitude"].get<double>(), c.longitude);
        EXPECT_DOUBLE_EQ(meta["longitude"].get<double>(), c.longitude);
        EXPECT_EQ(item["calendar"], meta["input_calendar"]);
        EXPECT_EQ(item["birth_date"], meta["input_date"]);
        EXPECT_EQ(item["solar_text"], meta["solar_input"]);
        EXPECT_EQ(item["solar_time"], meta["solar_time"]);
        EXPECT_EQ(item["hour_zhi"], meta["hour_zhi"]);
        EXPECT_EQ(item["zi_kind"], meta["zi_kind"]);
        EXPECT_EQ(item["ming_branch"], meta["ming_branch"]);
        EXPECT_EQ(item["ju"], meta["ju"]);
        EXPECT_EQ(item["school"], meta["brightness_school"]);
        EXPECT_EQ(item["year_gz"], meta["four_pillars"]["year"]);
        EXPECT_EQ(item["hour_gz"], meta["four_pillars"]["hour"]);
        const Json& lunar = meta["lunar"];
        // The column is rebuilt from the document's parts, with no zero padding and 闰 in front of
        // a leap month. Solar 1990-05-12 gives "1990-4-18", and the lunar row with leap=1 gives
        // "2020-闰4-10".
        EXPECT_EQ(item["lunar_text"],
                  std::to_string(lunar["year"].get<int>()) + "-" + (lunar["is_leap_month"].get<bool>() ? "闰" : "") +
                      std::to_string(lunar["month"].get<int>()) + "-" + std::to_string(lunar["day"].get<int>()));
    }
}

TEST_F(HistoryRoutes, ASaveRepliesWithTheRecordAndTheTotal) {
    Reply r = call("POST", "/api/charts", "date=2000-01-01");
    ASSERT_EQ(r.status, 200);
    EXPECT_THAT(r.content_type, HasSubstr("application/json"));
    // The order is part of what is tested, so a new member or a moved one fails here even when the
    // values are right.
    EXPECT_EQ(keys_of(r.body), (std::vector<std::string>{"ok", "id", "total", "cloud"}));
    EXPECT_EQ(r.body["ok"], true);
    EXPECT_EQ(r.body["id"], 1);
    EXPECT_EQ(r.body["total"], 1);
    EXPECT_TRUE(r.body["cloud"].is_null());  // no saved login

    Reply d = get("/api/charts/1");
    ASSERT_EQ(d.status, 200);
    EXPECT_EQ(keys_of(d.body), (std::vector<std::string>{"item"}));
    const Json& item = d.body["item"];
    EXPECT_EQ(item["birth_date"], "2000-01-01");
    // The record keeps the birth time as it was sent, here empty. The chart is cast for 12:00 all
    // the same, as solar_input shows a few lines down.
    EXPECT_EQ(item["birth_time"], "");
    EXPECT_EQ(item["gender"], "male");
    // The parts are joined with bars, and a part that was not sent leaves its place empty: the
    // date stands second, with nothing around it.
    EXPECT_EQ(item["signature"], "|2000-01-01||||");
    EXPECT_EQ(item["chart"]["meta"]["solar_input"], "2000-01-01 12:00");
    EXPECT_EQ(keys_of(item).back(), "chart");
    EXPECT_EQ(keys_of(item).front(), "id");
}

// Only a form is read as one: any other body would be read as no fields and
// save the default birth.
TEST_F(HistoryRoutes, ASaveThatIsNotAFormIs415AndStoresNothing) {
    // The content type is part of the case because the same text, "date=1990-05-12", is a good
    // save under the form type.
    struct Case {
        std::string body;
        std::vector<std::string> headers;
    };
    const std::vector<Case> cases = {
        {R"({"date": "1990-05-12", "gender": "female"})", {"Content-Type: application/json"}},
        {"date=1990-05-12", {"Content-Type: text/plain"}},
        {"date=1990-05-12", {"Content-Type: application/xml"}},
    };
    for (const auto& c : cases) {
        // http() is used directly, since call() puts the form type on each POST.
        HttpReply r = http(app_->port(), "POST", "/api/charts", c.body, c.headers);
        SCOPED_TRACE(c.body + " " + c.headers.front());
        EXPECT_EQ(r.status, 415);
        EXPECT_EQ(Json::parse(r.body, nullptr, false),
                  Json::parse(R"({"error": "保存的内容应为表单（application/x-www-form-urlencoded），没有保存"})"));
    }
    // The form's type is read without case and with its parameters.
    EXPECT_EQ(http(app_->port(), "POST", "/api/charts", "date=1990-05-12",
                   {"Content-Type: Application/X-WWW-Form-Urlencoded; charset=UTF-8"})
                  .status,
              200);
    // One record in all: the accepted form just above. The three refused bodies added nothing.
    EXPECT_EQ(get("/api/charts").body["total"], 1);
}

// The two requests agree in date, time and gender and differ in name and category. They still
// count as the same record, so neither of those two fields decides what a duplicate is.
TEST_F(HistoryRoutes, SavingTheSameParametersTwiceAnswersTheSameRecord) {
    Reply a = call(
        "POST", "/api/charts",
        form({{"date", "1990-05-12"}, {"time", "08:30"}, {"gender", "female"}, {"name", "林"}, {"category", "家人"}}));
    Reply b = call("POST", "/api/charts",
                   form({{"date", "1990-05-12"}, {"time", "08:30"}, {"gender", "female"}, {"name", "林二"}}));
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(b.status, 200);
    EXPECT_EQ(a.body["id"], b.body["id"]);
    EXPECT_EQ(a.body["total"], 1);
    EXPECT_EQ(b.body["total"], 1);
    Reply d = get("/api/charts/" + std::to_string(b.body["id"].get<int>()));
    EXPECT_EQ(d.body["item"]["name"], "林二");
    // The second save sent no category, and that leaves the stored one alone. The name was sent,
    // so it was replaced.
    EXPECT_EQ(d.body["item"]["category"], "家人");
}

// One refused save. error_start is compared with the beginning of the message, so a row may give
// just the part that matters to it.
struct BadSave {
    const char* label;
    const char* body;
    const char* error_start;
};

// Joins the server fixture with the parameter, so each row runs against a new, empty history and
// can expect a total of 0.
class HistorySaveFailure : public HistoryRoutes, public ::testing::WithParamInterface<BadSave> {};

TEST_P(HistorySaveFailure, CastingFailureAnswers400AndStoresNothing) {
    Reply r = call("POST", "/api/charts", GetParam().body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(keys_of(r.body), (std::vector<std::string>{"error"}));
    EXPECT_THAT(r.body["error"].get<std::string>(), ::testing::StartsWith(GetParam().error_start));
    Reply list = get("/api/charts");
    EXPECT_EQ(list.body["total"], 0);
    // The entry with the empty name counts the records without a category and is listed even at 0.
    // It stands alone here, which shows that a category sent with a refused save, such as "x" in
    // bad_date, was not registered.
    EXPECT_EQ(list.body["categories"], Json::parse(R"([{"category": "", "n": 0}])"));
}

// Messages quote the decoded value, so %7C shows as "|". The three long rows hold 101 characters
// each and are counted in characters, not bytes: the Chinese name is 303 bytes long and is still
// reported as 101. In reserved_category the "+" decodes to a space that is trimmed before the name
// is compared. The labels become test names, so they must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistorySaveFailure,
    ::testing::Values(
        BadSave{"bad_date", "date=1990-13-40&category=x", "日期时间格式不正确：1990-13-40 12:00"},
        BadSave{"seconds", "date=2000-01-01&time=12:00:00", "日期时间格式不正确：2000-01-01 12:00:00"},
        BadSave{"empty_body", "", "出生日期不能为空"},
        BadSave{"json_as_form", R"({"date": "1990-05-12"})", "出生日期不能为空"},
        BadSave{"misspelled_keys", "dat=1990-05-12&tiem=08:30", "出生日期不能为空"},
        BadSave{"blank_date", "date=&time=08:30", "出生日期不能为空"},
        BadSave{"gender_markup", "date=1990-05-12&gender=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E",
                "性别（gender）不正确：<img src=x onerror=alert(1)>（应为 male 或 female）"},
        BadSave{"gender_with_bar", "date=1990-05-12&gender=male%7Cx", "性别（gender）不正确：male|x"},
        BadSave{"calendar_typo", "date=1990-05-12&calendar=lunr",
                "历法（calendar）不正确：lunr（应为 solar 或 lunar）"},
        BadSave{"calendar_case", "date=2020-4-12&calendar=LUNAR", "历法（calendar）不正确：LUNAR"},
        BadSave{"leap_seven", "date=1990-05-12&leap=7", "闰月（leap）不正确：7（应为 0 或 1）"},
        BadSave{"leap_true", "date=1990-05-12&leap=true", "闰月（leap）不正确：true"},
        BadSave{"longitude_letter_o", "date=1990-05-12&longitude=12O", "经度（longitude）应为数字：12O"},
        BadSave{"longitude_with_zone", "date=1990-05-12&longitude=120%7CAsia%2FShanghai",
                "经度（longitude）应为数字：120|Asia/Shanghai"},
        BadSave{"bright_unknown", "date=1990-05-12&bright=seven",
                "亮度显示（bright）不正确：seven（应为 hengyao、full 或 five）"},
        BadSave{"rule_unknown", "date=1990-05-12&sihua=nope", "四化"},
        BadSave{"long_name",
                "date=1990-05-12&name="
                "名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名"
                "名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名名",
                "姓名（name）最多 100 个字，这段有 101 个字"},
        BadSave{"long_city",
                "date=1990-05-12&city="
                "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                "出生地（city）最多 100 个字，这段有 101 个字"},
        BadSave{"long_category",
                "date=1990-05-12&category="
                "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
                "分类（category）最多 100 个字，这段有 101 个字"},
        BadSave{"lunar_two_parts", "calendar=lunar&date=2000-5", "农历日期无法转换：2000-5"},
        BadSave{"reserved_category", "date=1990-01-01&category=+__none__", "“__none__”是保留名称，不能用作分类名"}),
    [](const auto& tested) { return std::string(tested.param.label); });

// ---------------------------------------------------------------- listing

TEST_F(HistoryRoutes, ListRepliesWithItemsTotalAndCategories) {
    // Two records with different categories and one with none give each filter below exactly one
    // match.
    save({{"date", "1990-05-12"}, {"name", "Alice"}, {"category", "家人"}});
    save({{"date", "1991-06-13"}, {"name", "Bob"}});
    save({{"date", "1992-07-14"}, {"name", "张三"}, {"category", "同事"}});

    Reply all = get("/api/charts");
    ASSERT_EQ(all.status, 200);
    EXPECT_EQ(keys_of(all.body), (std::vector<std::string>{"items", "total", "categories"}));
    EXPECT_EQ(all.body["items"].size(), 3u);
    EXPECT_EQ(all.body["total"], 3);
    // The columns of a list row, without the chart document that a single record carries. A row
    // with a note has one more member after these.
    EXPECT_EQ(keys_of(all.body["items"][0]),
              (std::vector<std::string>{"id",          "created_at", "updated_at", "name",       "category",  "gender",
                                        "calendar",    "birth_date", "birth_time", "leap",       "longitude", "city",
                                        "school",      "solar_text", "solar_time", "lunar_text", "hour_zhi",  "zi_kind",
                                        "ming_branch", "ju",         "year_gz",    "month_gz",   "day_gz",    "hour_gz",
                                        "name_n",      "lunar_words"}));
    // The stored lunar date (1990-4-18) in words.
    for (const Json& row : all.body["items"]) {
        if (row["name"] == "Alice") {
            EXPECT_EQ(row["lunar_words"], "庚午年四月十八日");
        }
    }
    // The empty name stands for records without a category and comes after the named ones.
    EXPECT_EQ(all.body["categories"],
              Json::parse(R"([{"category": "同事", "n": 1}, {"category": "家人", "n": 1}, {"category": "", "n": 1}])"));

    // A keyword filters the items; total still counts every record.
    Reply q = get("/api/charts?q=%E3%80%80alice%20");  // ideographic space around it is trimmed
    ASSERT_EQ(q.status, 200);
    ASSERT_EQ(q.body["items"].size(), 1u);
    EXPECT_EQ(q.body["items"][0]["name"], "Alice");
    EXPECT_EQ(q.body["total"], 3);

    // `__none__` asks for the records without a category. An empty value could not do that,
    // because a blank category means no filter at all, as the last request of this test shows.
    Reply none = get("/api/charts?category=__none__");
    ASSERT_EQ(none.body["items"].size(), 1u);
    EXPECT_EQ(none.body["items"][0]["name"], "Bob");
    Reply exact = get("/api/charts?category=+%E5%AE%B6%E4%BA%BA+");  // " 家人 " trimmed
    ASSERT_EQ(exact.body["items"].size(), 1u);
    EXPECT_EQ(exact.body["items"][0]["name"], "Alice");
    Reply blank = get("/api/charts?category=%E3%80%80+");  // white space only: no filter
    EXPECT_EQ(blank.body["items"].size(), 3u);
}

// Naming a page parameter adds what a paged list needs: the count the
// search and filter find and where the next page starts.
TEST_F(HistoryRoutes, PagesFollowOnByTheirNextAndCountWhatTheSearchFinds) {
    // Five records, three of them in 甲. The first two names use the traditional and the simplified
    // form of the same surname, which sort apart but are found together by `find`.
    save({{"date", "1990-05-12"}, {"name", "張三"}, {"category", "甲"}});
    save({{"date", "1991-06-13"}, {"name", "张四"}});
    save({{"date", "1992-07-14"}, {"name", "李五"}, {"category", "甲"}});
    save({{"date", "1993-08-15"}, {"name", "王六"}});
    save({{"date", "1994-09-16"}, {"name", "赵七"}, {"category", "甲"}});

    std::vector<std::string> names;
    std::string target = "/api/charts?sort=name&limit=2";
    // Five records at two a page take three rounds of 2, 2 and 1. The bound of five ends the loop
    // if `next` should not turn null, and the comparison of names then fails instead of the test
    // hanging.
    for (int pages = 0; pages < 5; ++pages) {
        Reply r = get(target);
        ASSERT_EQ(r.status, 200) << target;
        EXPECT_EQ(keys_of(r.body), (std::vector<std::string>{"items", "total", "categories", "matched", "next"}));
        EXPECT_EQ(r.body["matched"], 5);
        EXPECT_EQ(r.body["total"], 5);
        for (const Json& item : r.body["items"]) names.push_back(item["name"]);
        // A null `next` marks the last page.
        if (r.body["next"].is_null()) break;
        // The value is passed back as it came, only percent-encoded, and the sort and limit are
        // repeated with it.
        target = "/api/charts?sort=name&limit=2&after=" + percent_encode_segment(r.body["next"].get<std::string>());
    }
    // The characters are U+5F20, U+5F35, U+674E, U+738B and U+8D75, so 张 comes before 張. The list
    // also proves that no record was skipped or shown twice between pages.
    EXPECT_EQ(names, (std::vector<std::string>{"张四", "張三", "李五", "王六", "赵七"}));  // code point order

    // An offset is the other way to reach a page: skipping two names lands on the third of the
    // order above.
    Reply offset = get("/api/charts?sort=name&limit=2&offset=2");
    ASSERT_EQ(offset.body["items"].size(), 2u);
    EXPECT_EQ(offset.body["items"][0]["name"], "李五");
    // Numbers past the 64-bit range, searching or not, mean "to the end" and "beyond it".
    for (const char* huge : {"limit=99999999999999999999&offset=1", "limit=99999999999999999999&offset=1&find=1",
                             "offset=99999999999999999999&find=1", "offset=99999999999999999999"}) {
        Reply r = get(std::string("/api/charts?") + huge);
        ASSERT_EQ(r.status, 200) << huge;
        // A huge limit after an offset of 1 leaves 5 - 1 = 4 records, and a huge offset leaves
        // none. Clamping gives these results; a number that wrapped round would not.
        EXPECT_EQ(r.body["items"].size(), std::string(huge).starts_with("limit") ? 4u : 0u) << huge;
    }

    struct Case {
        const char* query;
        std::int64_t matched;
    };
    // `find` also looks at the birth date, as 1992 shows, and combines with the category filter: 張
    // finds two records but just one inside 甲. The uncategorised ones are 张四 and 王六.
    for (const Case& c : std::vector<Case>{{"find=%E5%BC%A0", 2},                     // 张 finds 張 too
                                           {"find=%E5%BC%B5&category=%E7%94%B2", 1},  // 張 within 甲
                                           {"find=1992", 1},
                                           {"category=__none__&sort=newest", 2},
                                           {"find=%E6%B2%A1%E6%9C%89", 0}}) {  // 没有
        Reply r = get(std::string("/api/charts?") + c.query);
        ASSERT_EQ(r.status, 200) << c.query;
        EXPECT_EQ(r.body["matched"], c.matched) << c.query;
        // With no limit sent, the page holds as many records as were matched.
        EXPECT_EQ(r.body["items"].size(), static_cast<std::size_t>(c.matched)) << c.query;
        EXPECT_EQ(r.body["total"], 5) << c.query;
    }

    // A wrong sort, offset or after is refused, unlike a limit that is not a number, which falls
    // back to 100. The last value decodes to ":x".
    for (const char* bad : {"sort=height", "offset=-1", "offset=x", "after=abc", "after=%3Ax"}) {
        Reply r = get(std::string("/api/charts?") + bad);
        EXPECT_EQ(r.status, 400) << bad;
        // The default for `error` keeps a reply without that member from throwing, so the check
        // fails with the query in its message.
        EXPECT_THAT(r.body.value("error", ""), HasSubstr("参数")) << bad;
    }
}

TEST_F(HistoryRoutes, KeywordWithSqlInItIsOnlyText) {
    save({{"date", "1990-05-12"}, {"name", "O'Brien"}});
    // Decoded, the first keyword is `' OR '1'='1`. Pasted into the statement it would match each
    // row; as text it matches nothing, because no record contains it.
    for (const char* q :
         {"%27%20OR%20%271%27%3D%271", "%27%3B%20DROP%20TABLE%20charts%3B%20--", "%22%20OR%201%3D1%20--"}) {
        Reply r = get(std::string("/api/charts?q=") + q);
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.body["items"].empty()) << q;
        // The record is still counted, so the DROP TABLE keyword did not run either.
        EXPECT_EQ(r.body["total"], 1);
    }
    Reply quote = get("/api/charts?q=O%27Br");
    ASSERT_EQ(quote.body["items"].size(), 1u);
    // In LIKE an underscore stands for any one character, so "O_Br" matches the "O'Br" of
    // "O'Brien".
    Reply wildcard = get("/api/charts?q=O_Br");  // "_" stays a LIKE wildcard
    EXPECT_EQ(wildcard.body["items"].size(), 1u);
}

// `query` is appended to the path with its own "?", so an empty one tests the request without a
// limit.
struct LimitCase {
    const char* label;
    const char* query;
    std::size_t items;
};

class HistoryLimit : public HistoryRoutes, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(HistoryLimit, LimitIsAWholeNumberOrOneHundred) {
    // This save has to come first: it makes the file and the table, and database() cannot open a
    // file that is not there.
    save({{"date", "1990-05-12"}});
    {
        // 100 more rows written behind the server's back, in one go.
        auto db = database();
        // The recursive query counts from 1 to 100 and makes one row for each number, with a name
        // and a signature of its own. The save above makes it 101, one more than the default
        // limit, so "100 by default" and "no limit" give different counts.
        db.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
            "INSERT INTO charts (created_at, updated_at, name, signature, chart_json) "
            "SELECT '2020-01-01 00:00:00', '2020-01-01 00:00:00', 'n' || i, 's' || i, '{}' FROM n");
    }
    Reply r = get(std::string("/api/charts") + GetParam().query);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body["items"].size(), GetParam().items);
    // The limit cuts the items and leaves the total alone.
    EXPECT_EQ(r.body["total"], 101);
}

// What is not a whole number counts as absent: 2.5 is not cut to 2 but gives 100. Leading zeros
// are allowed, so 007 is 7, and 0 is a real limit that returns nothing. A negative number or one
// too large for an integer means no limit, hence 101.
INSTANTIATE_TEST_SUITE_P(Cases, HistoryLimit,
                         ::testing::Values(LimitCase{"absent", "", 100}, LimitCase{"not_a_number", "?limit=abc", 100},
                                           LimitCase{"fraction", "?limit=2.5", 100}, LimitCase{"five", "?limit=5", 5},
                                           LimitCase{"leading_zeros", "?limit=007", 7},
                                           LimitCase{"zero", "?limit=0", 0}, LimitCase{"negative", "?limit=-1", 101},
                                           LimitCase{"huge", "?limit=99999999999999999999999", 101}),
                         [](const auto& tested) { return std::string(tested.param.label); });

TEST_F(HistoryRoutes, CategoriesRoutesBothAnswerTheList) {
    save({{"date", "1990-05-12"}, {"category", "家人"}});
    // The second path has the shape of a record path, so it must be taken for the category list
    // before "categories" is read as an id.
    for (const char* path : {"/api/categories", "/api/charts/categories"}) {
        Reply r = get(path);
        ASSERT_EQ(r.status, 200) << path;
        // The entry for records without a category is there although it counts 0.
        EXPECT_EQ(r.body, Json::parse(R"({"categories": [{"category": "家人", "n": 1}, {"category": "", "n": 0}]})"));
    }
}

// ---------------------------------------------------------------- one record

TEST_F(HistoryRoutes, DetailOfAMissingRecordIs404) {
    save({{"date", "1990-05-12"}});
    // With one record saved, 2 is the first unused id. The last one does not fit in 64 bits and
    // must end as a plain 404, not as an error or a wrapped number.
    for (const char* path :
         {"/api/charts/0", "/api/charts/2", "/api/charts/000", "/api/charts/99999999999999999999999"}) {
        Reply r = get(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.body, Json::parse(R"({"error": "记录不存在"})")) << path;
    }
    EXPECT_EQ(get("/api/charts/001").status, 200);  // leading zeros allowed
    // Not a record path at all: no history route, the static files answer.
    EXPECT_EQ(http(app_->port(), "GET", "/api/charts/1x").status, 404);
    EXPECT_EQ(http(app_->port(), "DELETE", "/api/charts/-1").status, 404);
}

TEST_F(HistoryRoutes, SetCategoryOfOneRecord) {
    const auto id = save({{"date", "1990-05-12"}});
    // U+3000 is the ideographic space. It is trimmed along with the ASCII one, and the reply shows
    // the name as it was stored.
    Reply r = call("PUT", "/api/charts/" + std::to_string(id) + "/category", form({{"category", "\u3000同事 "}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, Json::parse(R"({"ok": true, "category": "同事"})"));
    EXPECT_EQ(keys_of(r.body), (std::vector<std::string>{"ok", "category"}));
    EXPECT_EQ(get("/api/charts/" + std::to_string(id)).body["item"]["category"], "同事");

    // An empty form means an empty category, so this takes the record out of its category; a field
    // that is not sent is not an error here.
    Reply cleared = call("PUT", "/api/charts/" + std::to_string(id) + "/category", "");
    EXPECT_EQ(cleared.status, 200);
    EXPECT_EQ(cleared.body, Json::parse(R"({"ok": true, "category": ""})"));

    Reply missing = call("PUT", "/api/charts/77/category", form({{"category", "访客"}}));
    EXPECT_EQ(missing.status, 404);
    // The reply repeats the category with ok set to false, because the name was accepted and just
    // the record was not found.
    EXPECT_EQ(missing.body, Json::parse(R"({"ok": false, "category": "访客"})"));
    // The name is registered all the same.
    EXPECT_EQ(get("/api/categories").body["categories"][1], Json::parse(R"({"category": "访客", "n": 0})"));
}

// The list filter's "no category" cannot be given to a chart either, so the
// filter keeps listing exactly the uncategorised ones.
TEST_F(HistoryRoutes, TheNoneFilterValueCannotBeAChartsCategory) {
    // One record in a category and one without, so the filter at the end has something to leave
    // out.
    const auto filed = save({{"date", "1990-05-12"}, {"category", "同事"}});
    const auto plain = save({{"date", "1990-05-13"}});
    // The space in front is trimmed before the name is compared, so padding does not get the
    // reserved name through.
    Reply r = call("PUT", "/api/charts/" + std::to_string(filed) + "/category", form({{"category", " __none__"}}));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, Json::parse(R"({"ok": false, "error": "“__none__”是保留名称，不能用作分类名"})"));
    EXPECT_EQ(get("/api/charts/" + std::to_string(filed)).body["item"]["category"], "同事");
    Reply none = get("/api/charts?category=__none__");
    // Had the refused request been stored, the first record would be listed under `__none__` too
    // and the size would be 2.
    ASSERT_EQ(none.body["items"].size(), 1u);
    EXPECT_EQ(none.body["items"][0]["id"], plain);
}

TEST_F(HistoryRoutes, DeleteOneRecord) {
    const auto id = save({{"date", "1990-05-12"}});
    const std::string path = "/api/charts/" + std::to_string(id);
    Reply r = call("DELETE", path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, Json::parse(R"({"ok": true})"));
    // Deleting again is a 404 with ok set to false, so a caller can tell whether this request did
    // the deleting.
    Reply again = call("DELETE", path);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body, Json::parse(R"({"ok": false})"));
    EXPECT_EQ(get(path).status, 404);
}

TEST_F(HistoryRoutes, DeleteAllKeepsCategories) {
    save({{"date", "1990-05-12"}, {"category", "家人"}});
    save({{"date", "1991-05-12"}});
    Reply r = call("DELETE", "/api/charts");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, Json::parse(R"({"deleted": 2})"));
    Reply list = get("/api/charts");
    EXPECT_EQ(list.body["total"], 0);
    // 家人 stays registered with a count of 0.
    EXPECT_EQ(list.body["categories"], Json::parse(R"([{"category": "家人", "n": 0}, {"category": "", "n": 0}])"));
    // The table is empty, but ids 1 and 2 have been used, so the next one is 3. An old link can
    // therefore not open somebody else's chart.
    EXPECT_EQ(save({{"date", "1992-05-12"}}), 3);  // ids are never reused
}

// ---------------------------------------------------------------- categories

struct CategoryCall {
    // Becomes the name of the test, so it must be unique among the cases.
    const char* label;
    const char* method;
    // A std::string, not a const char* like the others, because form() builds it at run time and
    // the case has to own it.
    std::string body;
    int status;
    const char* reply;  // the whole expected reply
};

// Two records in 同事 and one in 朋友 are in place before each case. The counts in the expected
// replies, such as "changed": 2, come from them.
class HistoryCategoryCalls : public HistoryRoutes, public ::testing::WithParamInterface<CategoryCall> {
protected:
    void SetUp() override {
        // Must run first: the saves below need the running server.
        HistoryRoutes::SetUp();
        save({{"date", "1990-01-01"}, {"category", "同事"}});
        save({{"date", "1990-01-02"}, {"category", "同事"}});
        save({{"date", "1990-01-03"}, {"category", "朋友"}});
    }
};

TEST_P(HistoryCategoryCalls, StoreResultPassesThroughWithItsStatus) {
    const auto& c = GetParam();
    Reply r = call(c.method, "/api/categories", c.body);
    EXPECT_EQ(r.status, c.status);
    Json expected = Json::parse(c.reply);
    EXPECT_EQ(r.body, expected);
    // The keys are compared as lists too, so the replies in the table also fix the order of the
    // members.
    EXPECT_EQ(keys_of(r.body), keys_of(expected));
}

// Renaming 同事 changes its 2 records either way; `merged` is true just when the new name already
// exists, as 朋友 does. Deleting without a mode moves the 2 records out of the category, and `purge`
// removes them. The mode is compared with case, so "Purge" is refused and does not fall back to
// moving. Names are trimmed before the checks for empty and reserved ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryCategoryCalls,
    ::testing::Values(CategoryCall{"add", "POST", form({{"name", "  家人 "}}), 200,
                                   R"({"ok": true, "name": "家人", "dup": false})"},
                      CategoryCall{"add_existing", "POST", form({{"name", "同事"}}), 200,
                                   R"({"ok": true, "name": "同事", "dup": true})"},
                      CategoryCall{"add_empty", "POST", "", 400, R"({"ok": false, "error": "分类名不能为空"})"},
                      CategoryCall{"add_blank", "POST", form({{"name", "\u3000"}}), 400,
                                   R"({"ok": false, "error": "分类名不能为空"})"},
                      CategoryCall{"rename_merge", "PUT", form({{"name", "同事"}, {"new_name", "朋友"}}), 200,
                                   R"({"ok": true, "name": "朋友", "changed": 2, "merged": true})"},
                      CategoryCall{"rename_new", "PUT", form({{"name", "同事"}, {"new_name", "老同事"}}), 200,
                                   R"({"ok": true, "name": "老同事", "changed": 2, "merged": false})"},
                      CategoryCall{"rename_no_old", "PUT", form({{"new_name", "x"}}), 400,
                                   R"({"ok": false, "error": "原分类名为空"})"},
                      CategoryCall{"rename_no_new", "PUT", form({{"name", "同事"}}), 400,
                                   R"({"ok": false, "error": "新分类名不能为空"})"},
                      CategoryCall{"delete_default_moves", "DELETE", form({{"name", "同事"}}), 200,
                                   R"({"ok": true, "name": "同事", "moved": 2, "removed": 0})"},
                      CategoryCall{"delete_purge", "DELETE", form({{"name", "同事"}, {"mode", "purge"}}), 200,
                                   R"({"ok": true, "name": "同事", "moved": 0, "removed": 2})"},
                      CategoryCall{"delete_empty", "DELETE", form({{"mode", "purge"}}), 400,
                                   R"({"ok": false, "error": "分类名为空"})"},
                      CategoryCall{"delete_unknown_mode", "DELETE", form({{"name", "同事"}, {"mode", "Purge"}}), 400,
                                   R"({"ok": false, "error": "参数 mode 的值无效：“Purge”（应为 move 或 purge）"})"},
                      CategoryCall{"add_reserved", "POST", form({{"name", "\u3000__none__ "}}), 400,
                                   R"({"ok": false, "error": "“__none__”是保留名称，不能用作分类名"})"},
                      CategoryCall{"rename_to_reserved", "PUT", form({{"name", "同事"}, {"new_name", "__none__"}}), 400,
                                   R"({"ok": false, "error": "“__none__”是保留名称，不能用作分类名"})"}),
    [](const auto& tested) { return std::string(tested.param.label); });

TEST_F(HistoryRoutes, DeleteCategoryWithoutModeKeepsTheRecords) {
    save({{"date", "1990-01-01"}, {"category", "同事"}});
    save({{"date", "1990-01-02"}});
    // No mode is sent, so this takes the default, which has to be the one that loses no data.
    call("DELETE", "/api/categories", form({{"name", "同事"}}));
    Reply list = get("/api/charts");
    EXPECT_EQ(list.body["total"], 2);
    // 同事 is gone from the list and its record is now counted with the uncategorised one: 1 + 1 =
    // 2.
    EXPECT_EQ(list.body["categories"], Json::parse(R"([{"category": "", "n": 2}])"));
}

// ---------------------------------------------------------------- the file

namespace {

// The permission bits without the file type, or -1 when stat fails, as it does for a file that is
// not there. The test below relies on that -1 to wait for a file to appear.
int mode_of(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

}  // namespace

// The history's file removed or emptied while the program runs: the next
// call finds an empty history and the next save starts it again, in a file
// only the user can read, its journal too.
TEST_F(HistoryRoutes, AHistoryFileRemovedOrEmptiedStartsAgainPrivate) {
    const fs::path db = data_dir() / "charts.db";
    // SQLite puts its rollback journal next to the database under this name and removes it when
    // the transaction ends, so it can be seen just while a write is under way.
    const fs::path journal = data_dir() / "charts.db-journal";
    struct Case {
        const char* label;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"removed", [&] { fs::remove(db); }},
        {"emptied", [&] { fs::resize_file(db, 0); }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The rounds use 1990-05-10 and 1990-05-11, so the second does not save the birth the
        // first one left behind.
        const std::string date = "1990-05-1" + std::to_string(round++);
        save({{"date", date}, {"name", "旧"}});
        // The server keeps running and has already used the file, so it must notice the change by
        // itself; nothing restarts it.
        c.change();

        Reply list = get("/api/charts");
        ASSERT_EQ(list.status, 200) << list.body.dump();
        EXPECT_EQ(list.body["total"], 0);
        EXPECT_EQ(list.body["items"], Json::array());
        // Checked before any new save: after the listing the file is in place, readable and
        // writable by its owner alone.
        EXPECT_EQ(mode_of(db), 0600);

        // A save while the test reads the file: the server's journal stays
        // until the reader lets go.
        Reply saved;
        // -1 means the journal has not been seen yet. It is also what remains if the wait runs
        // out, and it then fails the comparison with 0600.
        int journal_mode = -1;
        {
            SQLite::Database reader(db.string(), SQLite::OPEN_READONLY, 8000);
            // BEGIN takes no lock yet. The first step of the SELECT takes the shared lock, and the
            // open transaction holds it. A writer can then start its journal but cannot finish its
            // commit.
            reader.exec("BEGIN");
            SQLite::Statement q(reader, "SELECT COUNT(*) FROM charts");
            ASSERT_TRUE(q.executeStep());
            // The request does not return while the reader holds its lock, so it needs a thread of
            // its own. `saved` is written there and is read after join(), which keeps the two
            // threads apart.
            std::thread saver([&] { saved = call("POST", "/api/charts", form({{"date", date}, {"name", "新"}})); });
            // Up to 500 waits of 10 ms, about 5 seconds, ending as soon as the journal exists.
            for (int i = 0; i < 500 && journal_mode < 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                journal_mode = mode_of(journal);
            }
            // The statement is reset before the commit because an unfinished SELECT would keep the
            // shared lock, and the save would go on waiting.
            q.reset();
            reader.exec("COMMIT");
            // Comes after the commit: joining while the lock is held would wait for a save that is
            // itself waiting for this thread.
            saver.join();
        }
        EXPECT_EQ(journal_mode, 0600);
        EXPECT_EQ(saved.status, 200) << saved.body.dump();
        list = get("/api/charts");
        // One record, the new one. 旧 went with the old file and does not come back.
        ASSERT_EQ(list.body["items"].size(), 1u);
        EXPECT_EQ(list.body["items"][0]["name"], "新");
        // 077 masks the bits of the group and of others. Going through the whole folder also
        // covers files the test does not name.
        for (const auto& entry : fs::directory_iterator(data_dir()))
            EXPECT_EQ(mode_of(entry.path()) & 077, 0) << entry.path();
    }
}

// ---------------------------------------------------------------- twins, names and notes

namespace {

// n counts pieces, not bytes: repeat("命", 2000) has 2000 characters and 6000 bytes.
std::string repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

}  // namespace

// The same birth saved again under another name, as each `on_duplicate` has it.
TEST_F(HistoryRoutes, OnDuplicateDecidesWhatASavedBirthBecomes) {
    // Each case saves 张三 first, then the same birth under second_name.
    struct Case {
        const char* on_duplicate;  // nullptr: not sent
        const char* second_name;
        int status;
        bool same_record;  // 200: the first record was refreshed (else a new one)
    };
    // Not sending the field works like `update`. `new` adds a record even when the name is the
    // same. `ask` refreshes when the names agree once trimmed and otherwise answers 409. White
    // space around the value is ignored but case is not, so "Ask" is refused like an unknown word.
    const Case cases[] = {
        {nullptr, "李四", 200, true}, {"update", "李四", 200, true}, {" update ", "李四", 200, true},
        {"new", "李四", 200, false},  {"new", "张三", 200, false},   {"ask", "李四", 409, false},
        {"ask", " 张三 ", 200, true}, {"Ask", "李四", 400, false},   {"replace", "李四", 400, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("on_duplicate=") + (c.on_duplicate ? c.on_duplicate : "(none)") + " " + c.second_name);
        // Clearing keeps categories: each round files under a name of its own.
        const std::string category = "双胞胎" + std::to_string(round++);
        ASSERT_EQ(call("DELETE", "/api/charts").status, 200);
        // Filed under 家人, so a refused second save that changed the category anyway would show.
        const auto first = save({{"date", "1990-05-12"}, {"time", "08:30"}, {"name", "张三"}, {"category", "家人"}});
        std::vector<std::pair<std::string, std::string>> fields = {
            {"date", "1990-05-12"}, {"time", "08:30"}, {"name", c.second_name}, {"category", category}};
        if (c.on_duplicate) fields.emplace_back("on_duplicate", c.on_duplicate);
        Reply r = call("POST", "/api/charts", form(fields));
        ASSERT_EQ(r.status, c.status) << r.body.dump();
        Reply list = get("/api/charts");
        // dump() writes UTF-8 as it is unless told to escape it, so the category can be searched
        // for as plain text in the list.
        const bool category_registered = list.body["categories"].dump().find(category) != std::string::npos;
        if (c.status == 200) {
            // `first` is the id of the first save, so the comparison is true exactly when that
            // record was refreshed.
            EXPECT_EQ(r.body["id"] == first, c.same_record) << r.body.dump();
            EXPECT_EQ(r.body["total"], c.same_record ? 1 : 2);
            // The name is read back as it was sent, spaces included. For " 张三 " this means that
            // `ask` ignores the spaces when it compares names, while the record keeps them.
            EXPECT_EQ(get("/api/charts/" + std::to_string(r.body["id"].get<std::int64_t>())).body["item"]["name"],
                      c.second_name);
            EXPECT_TRUE(category_registered);
            continue;
        }
        // Refused: nothing written, not even the category.
        EXPECT_EQ(list.body["total"], 1);
        EXPECT_EQ(list.body["items"][0]["name"], "张三");
        EXPECT_EQ(list.body["items"][0]["category"], "家人");
        EXPECT_FALSE(category_registered);
        if (c.status == 409) {
            // The conflict names the record twice: in the message for a person to read, and as id
            // and name for the page to work with.
            EXPECT_EQ(r.body,
                      Json({{"error", "已有相同出生资料的记录：第 " + std::to_string(first) + " 号记录（张三）"},
                            {"duplicate", {{"id", first}, {"name", "张三"}}}}));
            EXPECT_EQ(keys_of(r.body), (std::vector<std::string>{"error", "duplicate"}));
        } else {
            EXPECT_EQ(keys_of(r.body), (std::vector<std::string>{"error"}));
            EXPECT_THAT(r.body["error"].get<std::string>(), HasSubstr("on_duplicate"));
        }
    }
}

// Twins saved side by side: `ask` refreshes the one of the same name, even
// when it is not the newest, and names the newest when no name matches; a
// birth not saved yet is simply saved.
TEST_F(HistoryRoutes, AskAmongTwinsFindsTheOneOfTheSameName) {
    const auto zhang = save({{"date", "1990-05-12"}, {"name", "张三"}});
    // Without `new` this save would refresh the record of 张三, and there would be no twins to
    // choose between.
    const auto li = save({{"date", "1990-05-12"}, {"name", "李四"}, {"on_duplicate", "new"}});
    const auto unnamed = save({{"date", "1991-01-01"}});
    ASSERT_NE(zhang, li);

    Reply same = call("POST", "/api/charts", form({{"date", "1990-05-12"}, {"name", "张三"}, {"on_duplicate", "ask"}}));
    ASSERT_EQ(same.status, 200) << same.body.dump();
    // 李四 was saved later, so taking the newest record of this birth would give the wrong twin
    // here.
    EXPECT_EQ(same.body["id"], zhang);
    EXPECT_EQ(same.body["total"], 3);

    Reply other = call("POST", "/api/charts",
                       form({{"date", "1990-05-12"}, {"name", "王五"}, {"on_duplicate", "ask"}}));
    EXPECT_EQ(other.status, 409);
    // No twin is called 王五, so the newer of the two stands for the birth.
    EXPECT_EQ(other.body["duplicate"], Json({{"id", li}, {"name", "李四"}}));

    // An unnamed record is named as the page shows it.
    Reply to_unnamed = call("POST", "/api/charts",
                            form({{"date", "1991-01-01"}, {"name", "赵六"}, {"on_duplicate", "ask"}}));
    EXPECT_EQ(to_unnamed.status, 409);
    EXPECT_EQ(to_unnamed.body["error"], "已有相同出生资料的记录：第 " + std::to_string(unnamed) + " 号记录（未命名）");
    // The placeholder 未命名 is used in the message alone; the member holds the name as stored, which
    // is empty.
    EXPECT_EQ(to_unnamed.body["duplicate"], Json({{"id", unnamed}, {"name", ""}}));

    Reply fresh = call("POST", "/api/charts",
                       form({{"date", "1992-02-02"}, {"name", "钱七"}, {"on_duplicate", "ask"}}));
    EXPECT_EQ(fresh.status, 200);
    // Three records were there and nothing shares this birth, so `ask` has nothing to ask and the
    // save makes it four.
    EXPECT_EQ(fresh.body["total"], 4);
}

TEST_F(HistoryRoutes, RenameChangesTheNameAndNothingElseOfTheRecord) {
    const auto id = save({{"date", "1990-05-12"}, {"name", "张三"}, {"category", "家人"}});
    const std::string path = "/api/charts/" + std::to_string(id);
    // The whole record before the rename, for the comparison member by member below.
    const Json before = get(path).body["item"];

    Reply r = call("PUT", path + "/name", form({{"name", "\u3000张小三 "}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, Json::parse(R"({"ok": true, "name": "张小三"})"));
    Json after = get(path).body["item"];
    EXPECT_EQ(after["name"], "张小三");
    EXPECT_EQ(after["chart"], before["chart"]);  // the document as it was saved
    Json rest_before = before;
    // The name has changed and updated_at may have. With both erased from both copies, everything
    // that is left has to be equal.
    for (Json* item : {&after, &rest_before}) {
        item->erase("name");
        item->erase("updated_at");
    }
    EXPECT_EQ(after, rest_before);

    // An empty name is allowed and clears it, as an empty category does on the category route.
    Reply cleared = call("PUT", path + "/name", "");
    EXPECT_EQ(cleared.status, 200);
    EXPECT_EQ(cleared.body, Json::parse(R"({"ok": true, "name": ""})"));
    EXPECT_EQ(get(path).body["item"]["name"], "");

    Reply missing = call("PUT", "/api/charts/77/name", form({{"name", "王五"}}));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, Json::parse(R"({"ok": false, "name": "王五"})"));
}

// A note written through the server is read back by the history, the record
// and a new server process on the same data folder.
TEST_F(HistoryRoutes, ANoteIsKeptAcrossARestartAndShownByTheHistory) {
    const auto id = save({{"date", "1990-05-12"}, {"name", "张三"}});
    const auto plain = save({{"date", "1991-05-12"}, {"name", "李四"}});
    const std::string path = "/api/charts/" + std::to_string(id);
    // The line ends are mixed on purpose: what is inside the note must come back unchanged, "\r\n"
    // included.
    const std::string note = "双胞胎中的哥哥\r\n早出生十分钟\n第三行";

    // Spaces in front and empty lines at the end are trimmed; the reply shows the note as stored.
    Reply put = call("PUT", path + "/note", form({{"note", "  " + note + "\n\n"}}));
    ASSERT_EQ(put.status, 200) << put.body.dump();
    EXPECT_EQ(put.body, Json({{"ok", true}, {"note", note}}));

    // The old server object is destroyed before the new one is made. Assigning directly would
    // build the second while the first was still running on the same data folder. Later calls ask
    // the new object for its port.
    app_.reset();
    app_ = std::make_unique<Application>(data_dir());
    ASSERT_TRUE(app_->started()) << app_->child().err();

    EXPECT_EQ(get(path + "/note").body, Json({{"note", note}}));
    // A record without a note answers 200 with an empty text; 404 is for a record that does not
    // exist.
    EXPECT_EQ(get("/api/charts/" + std::to_string(plain) + "/note").body, Json({{"note", ""}}));
    const Json item = get(path).body["item"];
    EXPECT_EQ(keys_of(item).back(), "note");
    EXPECT_EQ(item["note"], note);

    const Json items = get("/api/charts").body["items"];
    ASSERT_EQ(items.size(), 2u);
    for (const Json& row : items) {
        if (row["id"] == id) {
            EXPECT_EQ(keys_of(row).back(), "note");
            // A list row carries the first line of the note, without its "\r\n". The whole text
            // comes with the record and from the note route.
            EXPECT_EQ(row["note"], "双胞胎中的哥哥");
        } else {
            EXPECT_EQ(keys_of(row).back(), "lunar_words");
        }
    }

    // An empty note deletes it; the record stays.
    Reply cleared = call("PUT", path + "/note", form({{"note", " \u3000\n"}}));
    EXPECT_EQ(cleared.status, 200);
    EXPECT_EQ(get(path + "/note").body, Json({{"note", ""}}));
    EXPECT_FALSE(get(path).body["item"].contains("note"));
    SQLite::Database db = database();
    // The row itself is gone, not kept with an empty text. The routes would answer the same in
    // both cases, so the table is asked.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM chart_notes").getInt(), 0);
}

// The limit counts characters: 2,000 CJK characters (6,000 bytes) pass, one
// more is refused and leaves the note as it was.
TEST_F(HistoryRoutes, ANoteHoldsTwoThousandCharacters) {
    const auto id = save({{"date", "1990-05-12"}});
    const std::string path = "/api/charts/" + std::to_string(id) + "/note";
    const std::string longest = repeat("命", 2000);
    Reply ok = call("PUT", path, form({{"note", longest}}));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(get(path).body["note"], longest);

    // Another character than the stored one, so a refused note that was written or cut to 2000
    // would show in the read that follows.
    Reply refused = call("PUT", path, form({{"note", repeat("宫", 2001)}}));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, Json::parse(R"({"ok": false, "error": "备注最多 2000 个字，这段有 2001 个字"})"));
    EXPECT_EQ(get(path).body["note"], longest);

    for (const char* method : {"GET", "PUT"}) {
        // The std::string makes == compare the text; two const char* would be compared by address.
        Reply missing = call(method, "/api/charts/77/note", method == std::string("PUT") ? form({{"note", "x"}}) : "");
        EXPECT_EQ(missing.status, 404) << method;
        EXPECT_EQ(missing.body, Json::parse(R"({"error": "记录不存在"})")) << method;
    }
}

// Deleting one record, clearing all and purging a category take the notes of
// the records they delete, and no other.
TEST_F(HistoryRoutes, NotesGoWithTheirRecords) {
    struct Case {
        const char* label;
        const char* method;
        // A function, because the id of the record to delete is known only once the case has saved
        // it.
        std::function<std::string(std::int64_t)> target;
        std::string body;
        // False for clearing everything, which deletes the second record as well, and its note
        // with it.
        bool keeps_other;
    };
    const Case cases[] = {
        {"delete one", "DELETE", [](std::int64_t id) { return "/api/charts/" + std::to_string(id); }, "", true},
        {"purge category", "DELETE", [](std::int64_t) { return std::string("/api/categories"); },
         form({{"name", "客户"}, {"mode", "purge"}}), true},
        {"clear all", "DELETE", [](std::int64_t) { return std::string("/api/charts"); }, "", false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string year = std::to_string(1980 + round++);
        const auto gone = save({{"date", year + "-05-12"}, {"category", "客户"}});
        // Saved without a category, so purging 客户 does not reach it.
        const auto kept = save({{"date", year + "-06-12"}});
        ASSERT_EQ(call("PUT", "/api/charts/" + std::to_string(gone) + "/note", form({{"note", "去"}})).status, 200);
        ASSERT_EQ(call("PUT", "/api/charts/" + std::to_string(kept) + "/note", form({{"note", "留"}})).status, 200);
        ASSERT_EQ(call(c.method, c.target(gone), c.body).status, 200);
        SQLite::Database db = database();
        // The note route would answer 404 for a deleted record whether or not its note was left
        // behind, so the rows are counted in the table.
        EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM chart_notes WHERE record_id = " + std::to_string(gone)).getInt(),
                  0);
        EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM chart_notes WHERE record_id = " + std::to_string(kept)).getInt(),
                  c.keeps_other ? 1 : 0);
        // Empties the history for the next case.
        call("DELETE", "/api/charts");
    }
}

// A note set and then deleted leaves the history as it answered before, byte
// for byte: items without a note have no `note` member at all.
TEST_F(HistoryRoutes, AHistoryWithoutNotesAnswersAsBefore) {
    const auto id = save({{"date", "1990-05-12"}, {"name", "张三"}});
    save({{"date", "1991-05-12"}, {"name", "李四"}});
    const std::string path = "/api/charts/" + std::to_string(id);
    // Raw text, not parsed, because the comparison is byte for byte and parsing would hide
    // differences in spacing and escapes.
    const std::string list_before = http(app_->port(), "GET", "/api/charts").body;
    const std::string item_before = http(app_->port(), "GET", path).body;
    const Json listed = Json::parse(list_before);  // kept: a loop over a temporary's member reads freed memory
    for (const Json& row : listed["items"]) EXPECT_EQ(keys_of(row).back(), "lunar_words");
    EXPECT_EQ(keys_of(Json::parse(item_before)["item"]).back(), "chart");

    ASSERT_EQ(call("PUT", path + "/note", form({{"note", "暂记"}})).status, 200);
    // Shows that the note does change the list, so the equality that follows means something.
    EXPECT_NE(http(app_->port(), "GET", "/api/charts").body, list_before);
    ASSERT_EQ(call("PUT", path + "/note", form({{"note", ""}})).status, 200);
    // The list text includes updated_at, so the times of the record have to read as before too.
    EXPECT_EQ(http(app_->port(), "GET", "/api/charts").body, list_before);
    EXPECT_EQ(http(app_->port(), "GET", path).body, item_before);
}

// ---------------------------------------------------------------- store failures

// A data folder whose charts.db is a folder: every store call fails.
class HistoryBrokenStore : public HistoryRoutes {
protected:
    // SetUp calls this before the server starts, so the folder is in the way from the first
    // request on. create_directories accepts a folder that already exists, so calling it again
    // does no harm.
    fs::path data_dir() override {
        fs::create_directories(data_ / "data" / "charts.db");
        return data_ / "data";
    }
};

TEST_F(HistoryBrokenStore, StoreFailuresAnswerWithTheirText) {
    struct Case {
        const char* method;
        const char* path;
        std::string body;
        int status;
    };
    // Each route that needs the store, once. The fields are ones the routes accept, so what fails
    // is the store. Saving a chart answers 400 for this, the other routes 500.
    const std::vector<Case> cases = {
        {"GET", "/api/charts", "", 500},
        {"GET", "/api/categories", "", 500},
        {"GET", "/api/charts/categories", "", 500},
        {"GET", "/api/charts/1", "", 500},
        {"POST", "/api/charts", form({{"date", "1990-01-01"}}), 400},
        {"POST", "/api/categories", form({{"name", "x"}}), 500},
        {"PUT", "/api/charts/1/category", form({{"category", "x"}}), 500},
        {"PUT", "/api/categories", form({{"name", "x"}, {"new_name", "y"}}), 500},
        {"DELETE", "/api/charts", "", 500},
        {"DELETE", "/api/categories", form({{"name", "x"}}), 500},
        {"DELETE", "/api/charts/1", "", 500},
    };
    for (const auto& c : cases) {
        Reply r = call(c.method, c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
        // No `ok` member here, unlike the refusals of the category routes: a failing store answers
        // with the error alone.
        EXPECT_EQ(keys_of(r.body), (std::vector<std::string>{"error"})) << c.method << " " << c.path;
        EXPECT_FALSE(r.body.value("error", std::string()).empty()) << c.method << " " << c.path;
    }
    // A refusal is decided before the database is needed: still a 400.
    EXPECT_EQ(call("POST", "/api/categories", "").status, 400);
}

// ---------------------------------------------------------------- streaming

// The whole list and the export are written a row at a time: the bytes are
// those of the reply built whole (the list's short form; the file's
// pretty-printing), empty history or not.
TEST_F(HistoryRoutes, StreamedRepliesHoldTheBytesOfTheWholeOnes) {
    // An ASSERT that fails inside the lambda leaves the lambda and not the test, so the failure is
    // recorded and the test goes on.
    const auto export_is_the_whole_file = [this] {
        const HttpReply r = http(app_->port(), "GET", "/api/history/export");
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.header("transfer-encoding"), "chunked");
        const Json file = Json::parse(r.body, nullptr, false);
        ASSERT_FALSE(file.is_discarded()) << r.body;
        // Parsing and dumping again gives the text of the file built whole: one tab for each level
        // and a newline at the end. This works because ordered_json keeps the members in the order
        // they were read.
        EXPECT_EQ(r.body, file.dump(1, '\t') + "\n");
    };
    // The history is empty here, so the first run covers an export without records; the second
    // comes after the saves.
    export_is_the_whole_file();
    save({{"date", "1990-05-12"}, {"name", "Alice"}, {"category", "家人"}});
    const std::int64_t noted = save({{"date", "1991-06-13"}, {"name", "Alice"}});
    // The quote and the backslash have to be escaped in JSON, which a writer working row by row
    // must do like dump().
    save({{"date", "1992-07-14"}, {"name", "张三\"\\"}, {"category", "同事"}});
    // The note decodes to two lines, so the export has to escape a line break and the list has to
    // show its first line alone.
    ASSERT_EQ(call("PUT", "/api/charts/" + std::to_string(noted) + "/note", "note=%E7%AC%94%E8%AE%B0%0A2").status, 200);
    export_is_the_whole_file();
    for (const std::string query : {"", "&q=alice", "&category=__none__", "&q=nobody"}) {
        // A limit of -1 asks for the whole list and is streamed, while 1000 is an ordinary limit
        // that three records do not reach. Both therefore hold the same rows and differ just in
        // how they are sent.
        const HttpReply streamed = http(app_->port(), "GET", "/api/charts?limit=-1" + query);
        const HttpReply whole = http(app_->port(), "GET", "/api/charts?limit=1000" + query);
        EXPECT_EQ(streamed.status, 200) << query;
        EXPECT_EQ(streamed.header("transfer-encoding"), "chunked") << query;
        // The empty text is what header() gives for a reply without this header, so the second
        // reply was not chunked.
        EXPECT_EQ(whole.header("transfer-encoding"), "") << query;
        EXPECT_EQ(streamed.body, whole.body) << query;
        EXPECT_EQ(streamed.header("content-type"), whole.header("content-type")) << query;
    }
}

// An id that is not a number names no record: the JSON 404 of a missing one.
TEST_F(HistoryRoutes, AnIdThatIsNotANumberIsAMissingRecord) {
    save({{"date", "1990-05-12"}, {"name", "Alice"}});
    EXPECT_EQ(get("/api/charts/1e3").body, Json::parse(R"({"error": "记录不存在"})"));
    // Method, then the path before and after the id.
    for (const auto& [method, before, after] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"GET", "/api/charts/", ""},
                                                                        {"GET", "/api/charts/", "/note"},
                                                                        {"PUT", "/api/charts/", "/name"},
                                                                        {"PUT", "/api/charts/", "/category"},
                                                                        {"DELETE", "/api/charts/", ""}}) {
        // One body serves both PUT routes: each reads the field it knows, so the rename finds
        // `name` and the category route `category`.
        const std::string body = method == "GET" ? "" : "name=a&category=b";
        // The routes answer an unknown id differently, the PUT ones with ok and the value sent.
        // The comparison is therefore with the reply of the same route for an unused number.
        const Reply missing = call(method, before + "999999" + after, body);
        // "%31" is an encoded 1, the id of the record saved above, and it must not reach that
        // record. "1e3" and "0x1" begin with a digit, so a parser that stopped at the first letter
        // would read them as 1 and 0.
        for (const char* id : {"1e3", "abc", "0x1", "-1", "%31"}) {
            const Reply r = call(method, before + id + after, body);
            EXPECT_EQ(r.status, 404) << method << " " << id << after;
            EXPECT_EQ(r.body, missing.body) << method << " " << id << after;
            EXPECT_EQ(r.content_type, "application/json; charset=utf-8") << method << " " << id << after;
        }
    }
}
