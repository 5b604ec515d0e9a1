/*
 * Checks the JSON document of a birth chart by building it and comparing members with fixed texts
 * or with values worked out from the core library. Most tests go in as a request: a parameter map
 * is handed to build_from_params, which reads it, casts the chart and returns the document, or
 * throws with a message that failure_of captures. The others cast a chart themselves, alter its
 * fields and write it through doc_of, which reaches states no request here produces. The tests
 * share only the small helpers and the META_KEYS list, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/doc/document.hpp"
#include "app/http/http_parse.hpp"
#include "base/error.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/lunisolar.hpp"
#include "core/stars/brightness.hpp"
#include "support/json_members.hpp"

namespace {

using Json = nlohmann::ordered_json;
using ziwei::app::build_from_params;
using ziwei::app::ParamMap;
using ziwei::testing::keys;

// Builds the parameter map straight from pairs, without going through a query string. A name given
// twice collects both values in order. An empty value is stored as it stands, which lets the lunar
// test hand the reader a date of "".
ParamMap P(std::initializer_list<std::pair<const char*, const char*>> kv) {
    ParamMap m;
    for (auto [k, v] : kv) m[k].push_back(v);
    return m;
}

using ziwei::core::BrightnessDisplay;

// The document of a chart as it stands, without a request.
Json doc_of(const ziwei::core::Chart& chart) { return Json::parse(ziwei::app::document_text(chart)); }

// The entry a document writes for one star: the star put alone into the
// first palace of a cast chart.
Json star_entry(const ziwei::core::Star& star, BrightnessDisplay display) {
    ziwei::core::BirthInput in;
    in.solar_datetime = ziwei::core::make_datetime(2000, 1, 1, 12, 0);
    // document_text takes nothing but the chart, so the display has to be in the input before the
    // cast and travel with the chart from there.
    in.config.brightness_display = display;
    ziwei::core::Chart chart = ziwei::core::build_chart(in);
    chart.palaces[0].major_stars = {star};
    // at(0) throws when the list is empty, where [0] on a non-const array would add a null and
    // hide the loss. The entry is copied out before the temporary document is destroyed, hence the
    // return by value.
    return doc_of(chart)["palaces"][0]["major_stars"].at(0);
}

// Gives the message of a refused request as a plain string, so that a test can compare it
// directly. Only ziwei::Error is caught; an exception of another type leaves the helper and fails
// the test.
std::string failure_of(const ParamMap& params) {
    try {
        build_from_params(params);
    } catch (const ziwei::Error& e) {
        return e.what();
    }
    // A text unlike the refusals expected here, so a request that is accepted by mistake fails the
    // comparison and shows why.
    return "(no failure)";
}

// The order counts, since the list is compared as a vector: a new member of meta goes in at the
// place where it is written. The three input_ keys must stay last, because the test of a chart
// without a request cuts them off by position.
const std::vector<std::string> META_KEYS = {"name",
                                            "gender",
                                            "solar_input",
                                            "birth_year",
                                            "solar_time",
                                            "hour_zhi",
                                            "zi_kind",
                                            "lunar_month_used",
                                            "lunar_month_note",
                                            "midnight_rule",
                                            "leap_month_rule",
                                            "longitude",
                                            "city",
                                            "lunar",
                                            "four_pillars",
                                            "ju",
                                            "daxian_direction",
                                            "daxian_start_age",
                                            "birth_year_zhi",
                                            "birth_year_zhi_index",
                                            "xiaoxian_start_branch",
                                            "ming_branch",
                                            "shen_branch",
                                            "ziwei_branch",
                                            "tianfu_branch",
                                            "brightness_school",
                                            "brightness_school_label",
                                            "input_calendar",
                                            "input_date",
                                            "input_leap"};

TEST(Document, MembersInTheirOrder) {
    Json doc = build_from_params({});
    // ordered_json keeps members in the order they were parsed or inserted, so this notices a
    // member that has moved as well as one that is lost or added. The default nlohmann::json would
    // sort the names and hide a move.
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"meta", "palaces"}));
    EXPECT_EQ(keys(doc["meta"]), META_KEYS);
    EXPECT_EQ(keys(doc["meta"]["lunar"]), (std::vector<std::string>{"year", "month", "day", "is_leap_month"}));
    EXPECT_EQ(keys(doc["meta"]["four_pillars"]), (std::vector<std::string>{"year", "month", "day", "hour"}));
    ASSERT_EQ(doc["palaces"].size(), 12u);
    std::size_t stars = 0;
    for (const auto& p : doc["palaces"]) {
        EXPECT_EQ(keys(p), (std::vector<std::string>{"index", "branch", "stem", "ganzhi", "name", "is_body_palace",
                                                     "is_ming", "daxian", "major_stars", "minor_stars"}));
        EXPECT_EQ(keys(p["daxian"]), (std::vector<std::string>{"seq", "start_age", "end_age"}));
        for (const char* list : {"major_stars", "minor_stars"}) {
            for (const auto& s : p[list]) {
                EXPECT_EQ(keys(s), (std::vector<std::string>{"name", "sihua", "brightness", "bright", "kind"}));
                ++stars;
            }
        }
    }
    // The sum is 66 over both lists together, so a star that only changed from one list to the
    // other would not be noticed here.
    EXPECT_EQ(stars, 14u + 52u);  // every star of the chart appears once
}

TEST(Document, ChartAloneHasNoInputKeys) {
    ziwei::core::BirthInput in;
    in.solar_datetime = ziwei::core::make_datetime(1990, 8, 16, 8, 30);
    Json doc = doc_of(ziwei::core::build_chart(in));
    // Leaves 27 of the 30 keys: input_calendar, input_date and input_leap describe a request, and
    // this chart was cast from a BirthInput without one.
    std::vector<std::string> expected(META_KEYS.begin(), META_KEYS.end() - 3);
    EXPECT_EQ(keys(doc["meta"]), expected);
    // No bright parameter has been read here, so this default comes from the core configuration
    // itself and not from the request reader.
    EXPECT_EQ(doc["meta"]["brightness_school"], "hengyao");
}

TEST(Document, DefaultsOfARequestWithoutParameters) {
    Json m = build_from_params({})["meta"];
    EXPECT_EQ(m["solar_input"], "2000-01-01 12:00");
    EXPECT_EQ(m["gender"], "male");
    EXPECT_EQ(m["name"], "");
    EXPECT_EQ(m["city"], "");
    // get<double> would also convert an integer 120, so the next check alone could not tell
    // whether the longitude is written as a floating-point number.
    EXPECT_TRUE(m["longitude"].is_number_float());
    EXPECT_DOUBLE_EQ(m["longitude"].get<double>(), 120.0);
    EXPECT_EQ(m["brightness_school"], "hengyao");
    EXPECT_EQ(m["brightness_school_label"], "玄钧《衡曜》·庙旺得利陷");
    EXPECT_EQ(m["input_calendar"], "solar");
    EXPECT_EQ(m["input_date"], "2000-01-01");
    EXPECT_EQ(m["input_leap"], false);
    EXPECT_EQ(m["midnight_rule"], "zi_zheng");
    EXPECT_EQ(m["leap_month_rule"], "next_month");
    // The clock year, not the lunar year: 2000-01-01 still lies in lunar 1999.
    EXPECT_EQ(m["birth_year"], 2000);
    EXPECT_EQ(m["lunar"]["year"], 1999);
}

TEST(Document, EmptyValuesAreAbsentValues) {
    Json a = build_from_params(ziwei::app::parse_query("name=&longitude=&date=2001-2-3"));
    Json b = build_from_params(P({{"date", "2001-2-3"}}));
    // Compares the whole documents, so an empty name or longitude may leave no trace in any
    // member. The two checks below then pin what both sides hold, as two equally wrong documents
    // would pass this line.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a["meta"]["name"], "");
    EXPECT_DOUBLE_EQ(a["meta"]["longitude"].get<double>(), 120.0);
}

// Month, day, hour and minute may have one digit or two. solar_input is always padded while
// input_date repeats the text as typed: "2000-1-5" with "9:5" gives "2000-01-05 09:05" and keeps
// "2000-1-5".
TEST(Document, DateAndTimeReadingAccepts) {
    struct Ok {
        const char* date;
        const char* time;
        const char* solar_input;
    } cases[] = {
        {"2000-1-5", "9:5", "2000-01-05 09:05"},   {"2000-01-05", "09:05", "2000-01-05 09:05"},
        {"2000-02-29", "0:0", "2000-02-29 00:00"}, {"1987-12-31", "23:59", "1987-12-31 23:59"},
        {"2024-2-29", "7:07", "2024-02-29 07:07"},
    };
    for (const auto& c : cases) {
        Json m = build_from_params(P({{"date", c.date}, {"time", c.time}}))["meta"];
        EXPECT_EQ(m["solar_input"], c.solar_input) << c.date << " " << c.time;
        EXPECT_EQ(m["input_date"], c.date);
    }
}

// Date and time are refused together: whichever of the two is wrong, the message quotes both. The
// calendar is checked as well as the shape. 1900 is divisible by 100 but not by 400, so its 29
// February is refused, while 2000-02-29 is accepted in the test above.
TEST(Document, DateAndTimeReadingRejectsWithTheMessage) {
    struct Bad {
        const char* date;
        const char* time;
    } cases[] = {
        {"2000-01-01", "12:00:00"},                            // seconds
        {"20000-01-01", "12:00"},                              // five-digit year
        {"200-01-01", "12:00"},                                // three-digit year
        {"0000-01-01", "12:00"},                               // year zero
        {"2000-13-01", "12:00"},                               // month
        {"2000-00-10", "12:00"},    {"2000-001-10", "12:00"},  // three-digit month
        {"2000-02-30", "12:00"},                               // day that does not exist
        {"1900-02-29", "12:00"},                               // not a leap year
        {"2000-04-31", "12:00"},    {"2000-01-01", "24:00"},     {"2000-01-01", "12:60"},  {"2000-01-01", "123:00"},
        {"2000-01-01", "12"},       {"2000/01/01", "12:00"},     {" 2000-01-01", "12:00"}, {"2000-01-01", "12:00 "},
        {"2000-01-01x", "12:00"},   {"２０００-01-01", "12:00"},  // full-width digits
        {"2000-1-+5", "12:00"},
    };
    for (const auto& c : cases) {
        // The expected text is put together from the raw inputs, blanks included, so the reader
        // may neither trim nor pad what it quotes.
        EXPECT_EQ(failure_of(P({{"date", c.date}, {"time", c.time}})),
                  std::string("日期时间格式不正确：") + c.date + " " + c.time)
            << c.date << " " << c.time;
    }
    // Only the time given: the message names the default date.
    EXPECT_EQ(failure_of(P({{"time", "12:00:00"}})), "日期时间格式不正确：2000-01-01 12:00:00");
}

TEST(Document, LunarDatesThatCannotBeReadOrConverted) {
    // The cases run from dates with a missing, surplus or unreadable part to well-formed ones that
    // no calendar holds: there is no month 13, and a lunar month has at most 30 days.
    for (const char* date : {"2000-5", "2000-5-1-1", "2000-x-1", "2000--5", "", "年-月-日", "2000-13-1", "2000-1-31"}) {
        std::string msg = failure_of(P({{"calendar", "lunar"}, {"date", date}}));
        std::string prefix = std::string("农历日期无法转换：") + date + "（";
        // rfind with position 0 can match only at the start, so this is a test for the prefix. The
        // reason after it varies from case to case and is not pinned.
        EXPECT_EQ(msg.rfind(prefix, 0), 0u) << msg;
        // The closing bracket "）" takes three bytes in UTF-8. A size above the prefix plus three
        // therefore means at least one byte of reason between the brackets.
        EXPECT_TRUE(msg.size() > prefix.size() + 3 && msg.ends_with("）")) << msg;  // a reason inside
    }
    // A leap flag for a month that has no leap month cannot be converted.
    std::string msg = failure_of(P({{"calendar", "lunar"}, {"date", "2021-4-10"}, {"leap", "1"}}));
    EXPECT_EQ(msg.rfind("农历日期无法转换：2021-4-10（", 0), 0u) << msg;
}

TEST(Document, LunarInputIsConvertedAndTheTimeMessageNamesTheSolarDate) {
    auto solar = ziwei::core::lunar_to_solar(2020, 4, 10, false);
    char buf[16];
    // A four-digit year gives ten characters, here "2020-05-02", which with the terminator fit
    // into the 16. The padding matches the document's own, since the text is compared with
    // solar_input below.
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(solar.year()), unsigned(solar.month()), unsigned(solar.day()));
    Json m = build_from_params(P({{"calendar", "lunar"}, {"date", "2020-4-10"}, {"time", "8:00"}}))["meta"];
    EXPECT_EQ(m["solar_input"], std::string(buf) + " 08:00");
    EXPECT_EQ(m["input_date"], "2020-4-10");
    EXPECT_EQ(m["input_calendar"], "lunar");
    EXPECT_EQ(m["lunar"]["month"], 4);
    EXPECT_EQ(m["lunar"]["day"], 10);
    // The lunar date has already been converted when the time 25:00 is refused, so the message
    // carries 2020-05-02 and not the 2020-4-10 that was typed.
    EXPECT_EQ(failure_of(P({{"calendar", "lunar"}, {"date", "2020-4-10"}, {"time", "25:00"}})),
              std::string("日期时间格式不正确：") + buf + " 25:00");
}

TEST(Document, LeapFlagAndCalendarAreReadExactly) {
    // "true" is no leap month: the regular fourth month is converted.
    Json word = build_from_params(P({{"calendar", "lunar"}, {"date", "2020-4-10"}, {"leap", "true"}}))["meta"];
    Json regular = build_from_params(P({{"calendar", "lunar"}, {"date", "2020-4-10"}}))["meta"];
    // In 2020 the regular fourth month begins on 23 April and the leap fourth on 23 May, so the
    // tenth day is 2 May without the flag and 1 June with it.
    Json leap = build_from_params(P({{"calendar", "lunar"}, {"date", "2020-4-10"}, {"leap", "1"}}))["meta"];
    EXPECT_EQ(word["input_leap"], false);
    EXPECT_EQ(word["solar_input"], regular["solar_input"]);
    EXPECT_EQ(leap["input_leap"], true);
    EXPECT_NE(leap["solar_input"], regular["solar_input"]);
    EXPECT_EQ(leap["lunar"]["is_leap_month"], true);

    // Capitals are not "lunar": the date is read as a solar date.
    Json caps = build_from_params(P({{"calendar", "LUNAR"}, {"date", "2020-4-10"}}))["meta"];
    EXPECT_EQ(caps["solar_input"], "2020-04-10 12:00");
    // input_calendar echoes the parameter and does not tell which calendar was applied: here it
    // says LUNAR for a date that was read as solar.
    EXPECT_EQ(caps["input_calendar"], "LUNAR");

    // Solar input with leap=1: cast unchanged, only input_leap differs.
    Json plain = build_from_params(P({{"date", "2020-4-10"}}));
    Json flagged = build_from_params(P({{"date", "2020-4-10"}, {"leap", "1"}}));
    EXPECT_EQ(flagged["meta"]["input_leap"], true);
    // The one member expected to differ is set back, so that the rest can be compared as a whole
    // in the next line.
    flagged["meta"]["input_leap"] = false;
    EXPECT_EQ(flagged, plain);
}

TEST(Document, LeapMonthNoteAndMonthUsed) {
    Json leap = build_from_params(P({{"calendar", "lunar"}, {"date", "2020-4-10"}, {"leap", "1"}}))["meta"];
    // No leap_rule is given, so the default next_month applies and the leap fourth month counts as
    // month 4 + 1 = 5.
    EXPECT_EQ(leap["lunar_month_note"], "闰4月作5月论");
    EXPECT_EQ(leap["lunar_month_used"], 5);
    // A year with a leap month is not enough to shift the month: 2020-05-02 lies in the regular
    // fourth month, before the leap one, and 2023-12-31 comes long after the leap second month of
    // 2023.
    for (const char* date : {"2000-01-01", "2020-05-02", "2023-12-31"}) {
        Json m = build_from_params(P({{"date", date}}))["meta"];
        EXPECT_EQ(m["lunar_month_note"], "") << date;
        EXPECT_EQ(m["lunar_month_used"], m["lunar"]["month"]) << date;
        EXPECT_EQ(m["lunar"]["is_leap_month"], false) << date;
    }
}

// Text that is not a number falls back to 120 without an error. The whole text has to read as one
// number, with blanks around it and a plus sign allowed. Reading only a leading part would turn
// "116,4" into 116 and "1 2" into 1, so these must give 120.
TEST(Document, LongitudeReading) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"116.4", 116.4}, {" 87.6 ", 87.6}, {"+100", 100.0}, {"1e2", 100.0}, {"-0.5", -0.5},
        {"abc", 120.0},   {"116,4", 120.0}, {"0x10", 120.0}, {"--5", 120.0}, {"1 2", 120.0},
    };
    for (const auto& c : cases) {
        Json m = build_from_params(P({{"longitude", c.text}}))["meta"];
        EXPECT_DOUBLE_EQ(m["longitude"].get<double>(), c.value) << c.text;
    }
    // A number that is not finite reads as a number and then fails the cast.
    for (const char* text : {"nan", "inf", "-Infinity"}) {
        // Only the refusal itself matters here; the wording for "nan" is pinned in the next test.
        EXPECT_NE(failure_of(P({{"longitude", text}})), "(no failure)") << text;
    }
}

// A number that names no meridian is refused with the parameter's name;
// the ends of the range are meridians.
TEST(Document, LongitudeOutsideTheGlobeIsRefused) {
    // "1e400" is beyond the largest double, yet it must count as a number out of range and not as
    // unreadable text, which would become 120. "nan" is listed because it compares false with
    // everything, so a check for below -180 or above 180 alone would let it pass.
    for (const char* text : {"99999", "180.0001", "-180.5", "361", "1e400", "-1e400", "nan", "-inf"}) {
        EXPECT_EQ(failure_of(P({{"longitude", text}})), std::string("经度（longitude）应在 -180 到 180 之间：") + text)
            << text;
    }
    struct Case {
        const char* text;
        double value;
    } inside[] = {{"180", 180.0}, {"-180", -180.0}, {" +180.0 ", 180.0}, {"-1.8e2", -180.0}};
    // Both ends belong to the range, whichever way the number is written: "-1.8e2" is exactly
    // -180.
    for (const auto& c : inside) {
        EXPECT_DOUBLE_EQ(build_from_params(P({{"longitude", c.text}}))["meta"]["longitude"].get<double>(), c.value)
            << c.text;
    }
}

TEST(Document, LongitudeMovesTheTrueSolarTime) {
    Json east = build_from_params(P({{"longitude", "135"}}))["meta"];
    Json west = build_from_params(P({{"longitude", "105"}}))["meta"];
    EXPECT_EQ(east["solar_input"], west["solar_input"]);
    // At four minutes of time to a degree, 30 degrees set the two about two hours apart, one on
    // each side of noon. They fall on the same day and the text is zero-padded, so comparing
    // strings compares times.
    EXPECT_GT(east["solar_time"].get<std::string>(), west["solar_time"].get<std::string>());
}

// The kind follows the true solar time. In the middle of June the equation of time is close to
// zero and the default longitude is 120, so solar time stays near the clock: 23:40 remains before
// midnight, 0:40 after it, and 1:40 has left the 子 hour.
TEST(Document, ZiHourKinds) {
    struct Case {
        const char* time;
        const char* kind;
    } cases[] = {{"23:40", "晚子时"}, {"0:40", "早子时"}, {"12:00", ""}, {"1:40", ""}};
    for (const auto& c : cases) {
        Json m = build_from_params(P({{"date", "2000-06-15"}, {"time", c.time}}))["meta"];
        EXPECT_EQ(m["zi_kind"], c.kind) << c.time << " -> " << m["solar_time"];
    }
}

TEST(Document, BrightnessSchools) {
    using ziwei::core::stars::display_of;
    Json full = build_from_params(P({{"bright", "full"}}));
    Json heng = build_from_params(P({{"bright", "hengyao"}}));
    Json five = build_from_params(P({{"bright", "five"}}));
    Json other = build_from_params(P({{"bright", "HENGYAO"}}));
    EXPECT_EQ(full["meta"]["brightness_school"], "full");
    EXPECT_EQ(five["meta"]["brightness_school"], "five");
    EXPECT_EQ(other["meta"]["brightness_school"], "hengyao");
    EXPECT_EQ(other, heng);  // an unknown school is exactly the default
    // These flags record which branches the loops reached. Without them the test could pass on a
    // chart in which no star has a grade, or none whose grade the default school changes.
    bool folded = false, graded = false, ungraded = false;
    for (std::size_t i = 0; i < 12; ++i) {
        for (const char* list : {"major_stars", "minor_stars"}) {
            const auto& fs = full["palaces"][i][list];
            const auto& hs = heng["palaces"][i][list];
            const auto& vs = five["palaces"][i][list];
            // Stops the test when the lists differ in length, because the loop below uses the
            // positions of fs to index hs.
            ASSERT_EQ(fs.size(), hs.size());
            for (std::size_t k = 0; k < fs.size(); ++k) {
                std::string raw = fs[k]["brightness"];
                EXPECT_EQ(fs[k]["bright"], raw);      // "full" shows the raw grade
                EXPECT_EQ(hs[k]["brightness"], raw);  // the school never changes the grade itself
                // The expected text comes from the core's own display_of, so this checks that the
                // document applies the right school, not what the school's table contains.
                EXPECT_EQ(hs[k]["bright"], display_of(raw, BrightnessDisplay::hengyao));
                EXPECT_EQ(vs[k]["bright"], display_of(raw, BrightnessDisplay::five));
                if (raw.empty()) {
                    ungraded = true;
                    EXPECT_EQ(hs[k]["bright"], "");
                } else {
                    graded = true;
                    if (hs[k]["bright"] != raw) folded = true;
                }
            }
        }
    }
    EXPECT_TRUE(graded);
    EXPECT_TRUE(ungraded);
    EXPECT_TRUE(folded);  // the default school does fold some grade of this chart
}

TEST(Document, MetaAgreesWithThePalaces) {
    for (const char* date : {"2000-01-01", "1984-02-04", "1975-10-21", "2031-07-09"}) {
        for (const char* gender : {"male", "female"}) {
            Json doc = build_from_params(P({{"date", date}, {"gender", gender}, {"time", "5:30"}}));
            const Json& m = doc["meta"];
            const Json& ps = doc["palaces"];
            // Palace 0 is 命宫, and the index, is_ming and name checks in the loop rest on the same
            // order.
            EXPECT_EQ(m["ming_branch"], ps[0]["branch"]);
            int body = 0;
            std::set<std::string> branches;
            for (std::size_t i = 0; i < ps.size(); ++i) {
                const Json& p = ps[i];
                EXPECT_EQ(p["index"], int(i));
                EXPECT_EQ(p["is_ming"], i == 0);
                EXPECT_EQ(p["name"], std::string(ziwei::core::PALACE_NAMES[i]));
                EXPECT_EQ(p["ganzhi"], p["stem"].get<std::string>() + p["branch"].get<std::string>());
                // Both ends of a decade are included, so ten years from 36 end at 45, which is 36
                // + 9.
                EXPECT_EQ(p["daxian"]["end_age"].get<int>(), p["daxian"]["start_age"].get<int>() + 9);
                branches.insert(p["branch"]);
                if (p["is_body_palace"]) {
                    ++body;
                    EXPECT_EQ(m["shen_branch"], p["branch"]);
                }
                for (const auto& s : p["major_stars"]) {
                    if (s["name"] == "紫微") {
                        EXPECT_EQ(m["ziwei_branch"], p["branch"]);
                    }
                    if (s["name"] == "天府") {
                        EXPECT_EQ(m["tianfu_branch"], p["branch"]);
                    }
                    EXPECT_EQ(s["kind"], "major");
                }
                for (const auto& s : p["minor_stars"]) EXPECT_NE(s["kind"], "major");
            }
            // The check in the loop runs only for a palace that carries the flag, so without this
            // count a chart with no body palace would pass.
            EXPECT_EQ(body, 1);
            // Twelve different branches over twelve palaces mean that none is used twice and none
            // is left out.
            EXPECT_EQ(branches.size(), 12u);
            std::string hour = m["four_pillars"]["hour"], year = m["four_pillars"]["year"];
            // A pillar is a stem followed by a branch, each three bytes in UTF-8, so substr(3) of
            // "庚午" is "午".
            EXPECT_EQ(m["hour_zhi"], hour.substr(3));
            EXPECT_EQ(m["birth_year_zhi"], year.substr(3));
            EXPECT_EQ(std::string(ziwei::core::DI_ZHI[m["birth_year_zhi_index"].get<int>()]), year.substr(3));
            EXPECT_EQ(m["gender"], gender);
            EXPECT_TRUE(m["daxian_direction"] == "顺" || m["daxian_direction"] == "逆");
            // The first decade belongs to 命宫, so the start age in meta has to be that of palace 0.
            EXPECT_EQ(m["daxian_start_age"], ps[0]["daxian"]["start_age"]);
        }
    }
}

TEST(Document, MissingPositionsAreNull) {
    ziwei::core::BirthInput in;
    in.solar_datetime = ziwei::core::make_datetime(2000, 1, 1, 12, 0);
    ziwei::core::Chart chart = ziwei::core::build_chart(in);
    Json cast = doc_of(chart)["meta"];
    // Shows that the cast fills these positions, so the nulls further down can only come from the
    // resets.
    EXPECT_TRUE(cast["ziwei_branch"].is_string());
    EXPECT_TRUE(cast["tianfu_branch"].is_string());
    chart.ziwei_index.reset();
    chart.tianfu_index.reset();
    chart.daxian_start_age.reset();
    chart.palaces[3].daxian_seq.reset();
    Json doc = doc_of(chart);
    EXPECT_TRUE(doc["meta"]["ziwei_branch"].is_null());
    EXPECT_TRUE(doc["meta"]["tianfu_branch"].is_null());
    EXPECT_TRUE(doc["meta"]["daxian_start_age"].is_null());
    EXPECT_TRUE(doc["palaces"][3]["daxian"]["seq"].is_null());
    // The branch of the body palace is found through this flag, so clearing it in the twelve
    // palaces takes the position away. The result is an empty string, unlike the null written for
    // the optional fields above.
    for (auto& p : chart.palaces) p.is_body_palace = false;
    EXPECT_EQ(doc_of(chart)["meta"]["shen_branch"], "");
}

TEST(Document, StarEntry) {
    using ziwei::core::stars::display_of;
    // The initialiser gives the grade before the mark, while the document writes sihua before
    // brightness. Swapping "平和" and "科" here would still compile.
    ziwei::core::Star s{"天机", "平和", "科", "major"};
    EXPECT_EQ(star_entry(s, BrightnessDisplay::full),
              (Json{{"name", "天机"}, {"sihua", "科"}, {"brightness", "平和"}, {"bright", "平和"}, {"kind", "major"}}));
    Json heng = star_entry(s, BrightnessDisplay::hengyao);
    EXPECT_EQ(heng["brightness"], "平和");
    EXPECT_EQ(heng["bright"], display_of("平和", BrightnessDisplay::hengyao));
    // A star without a grade: bright must stay empty too, even under a school that rewords grades.
    ziwei::core::Star plain{"文昌", "", "", "helper"};
    EXPECT_EQ(star_entry(plain, BrightnessDisplay::five),
              (Json{{"name", "文昌"}, {"sihua", ""}, {"brightness", ""}, {"bright", ""}, {"kind", "helper"}}));
    // A star's texts are plain by their type, so no star needs an escape;
    // a hand-made list far longer than any cast's still takes the room it needs.
    ziwei::core::BirthInput in;
    in.solar_datetime = ziwei::core::make_datetime(2000, 1, 1, 12, 0);
    ziwei::core::Chart chart = ziwei::core::build_chart(in);
    // The input leaves the display at its default, hengyao, so "平和" appears as "利" in the entries
    // expected below.
    chart.palaces[0].minor_stars.assign(5000, s);
    const Json many = doc_of(chart)["palaces"][0]["minor_stars"];
    // Asserted and not merely expected, because entry 2500 is read next.
    ASSERT_EQ(many.size(), 5000u);
    for (const Json& entry : {many.front(), many[2500], many.back()})
        EXPECT_EQ(
            entry,
            (Json{{"name", "天机"}, {"sihua", "科"}, {"brightness", "平和"}, {"bright", "利"}, {"kind", "major"}}));
}

}  // namespace
