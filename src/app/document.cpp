/*
 * Turns request parameters into a cast chart and writes that chart as one JSON document, either as
 * a JSON value or directly as text. The parameters are first read into a ChartRequest, with a
 * lunar date converted to a solar one before the strict date-time check; the engine then casts the
 * chart from the request's input. One template walks the chart and makes begin, key, value and end
 * calls on a writer it is given: TreeBuilder assembles a value from them, JsonWriter appends to a
 * string. Key order is therefore set by the order of those calls, and a change to the walk reaches
 * both outputs.
 */
#include "app/document.hpp"

#include <charconv>
#include <optional>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "app/json.hpp"
#include "app/text.hpp"
#include "core/calendar.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/error.hpp"
#include "core/luck.hpp"
#include "core/lunisolar.hpp"
#include "core/stars/brightness.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;
namespace chrono = std::chrono;

// ------------------------------------------------------------ reading texts

// Takes an optional leading sign off `s`; true when it was "-".
bool take_sign(std::string_view& s) {
    // A lone "+" is removed too but returns false, so callers see a plus sign and no sign as the
    // same thing. At most one sign is taken; a second one stays in `s` for the caller to reject.
    if (s.empty() || (s.front() != '+' && s.front() != '-')) return false;
    const bool negative = s.front() == '-';
    s.remove_prefix(1);
    return negative;
}

// A decimal number as a user may type it: blanks around it, an optional
// sign, digits with an optional fraction and exponent, or inf / nan.
std::optional<double> read_decimal(std::string_view raw) {
    std::string text = trim(raw);
    std::string_view s = text;
    const bool negative = take_sign(s);
    // from_chars accepts a leading minus of its own, so without this check "--5" would read as 5
    // and "+-5" as -5. The sign is taken off beforehand because from_chars does not accept a plus.
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ec != std::errc{} || end != s.data() + s.size()) {
        // Out of range still reads as a number (a huge one), as people expect.
        if (ec == std::errc::result_out_of_range && end == s.data() + s.size())
            return negative ? -v : v;
        return std::nullopt;
    }
    return negative ? -v : v;
}

// A whole number with blanks around it and an optional sign.
std::optional<int> read_whole(std::string_view raw) {
    std::string text = trim(raw);
    std::string_view s = text;
    const bool negative = take_sign(s);
    if (s.empty()) return std::nullopt;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        // Tested after each digit, so `v` is at most INT_MAX when the next digit is added and the
        // product fits a long long however long the text is. 2147483647 is read; 2147483648 gives
        // nullopt, and so does -2147483648, since the limit applies before the sign.
        if (v > INT_MAX) return std::nullopt;
    }
    return static_cast<int>(negative ? -v : v);
}

// One field of the strict date-time pattern: `min_len` to `max_len` ASCII
// digits read at `pos`, advancing it.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t min_len, std::size_t max_len, int& out) {
    // Reaching `max_len` ends the field without an error; the separator expected next catches the
    // surplus. For "12024-01-01" the year field takes 1202 and the following expect finds "4"
    // where "-" must be. When the field is too short `pos` has already moved and `out` is
    // untouched, so a caller must give up rather than retry from `pos`.
    std::size_t start = pos;
    int v = 0;
    while (pos < s.size() && pos - start < max_len && s[pos] >= '0' && s[pos] <= '9') {
        v = v * 10 + (s[pos] - '0');
        ++pos;
    }
    if (pos - start < min_len) return false;
    out = v;
    return true;
}

// Moves `pos` on a match only, and reports the end of the text as a mismatch.
bool expect(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

struct ClockTime {
    int year, month, day, hour, minute;
};

// "%Y-%m-%d %H:%M": a year of exactly four digits, month and day of one or
// two digits with the day existing in its month, hour 0-23 and minute 0-59
// of one or two digits, nothing before, between or after.
std::optional<ClockTime> read_clock_time(std::string_view s) {
    ClockTime t{};
    std::size_t pos = 0;
    if (!read_digits(s, pos, 4, 4, t.year) || !expect(s, pos, '-')) return std::nullopt;
    if (!read_digits(s, pos, 1, 2, t.month) || !expect(s, pos, '-')) return std::nullopt;
    if (!read_digits(s, pos, 1, 2, t.day) || !expect(s, pos, ' ')) return std::nullopt;
    if (!read_digits(s, pos, 1, 2, t.hour) || !expect(s, pos, ':')) return std::nullopt;
    if (!read_digits(s, pos, 1, 2, t.minute) || pos != s.size()) return std::nullopt;
    // Year 0 needs its own test because the chrono calendar counts it as a valid year.
    if (t.year < 1 || t.hour > 23 || t.minute > 59) return std::nullopt;
    chrono::year_month_day ymd{chrono::year{t.year}, chrono::month{static_cast<unsigned>(t.month)},
                               chrono::day{static_cast<unsigned>(t.day)}};
    // Rejects months such as 0 or 13 and days missing from their month: 2024-02-29 passes,
    // 2023-02-29 does not.
    if (!ymd.ok()) return std::nullopt;
    return t;
}

// The zero padding matters beyond looks: a converted lunar date goes back through read_clock_time,
// which wants exactly four year digits.
std::string two_digit_date(const core::Date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
    return buf;
}

// "农历日期无法转换：…（…）" around the reason of a failed lunar reading.
[[noreturn]] void lunar_failure(const std::string& date, const std::string& reason) {
    throw Error("农历日期无法转换：" + date + "（" + reason + "）");
}

// The solar date text of a lunar date text "year-month-day".
std::string lunar_date_to_solar(const std::string& date, bool leap) {
    // The pieces are views into `date`, which outlives them. Empty pieces are kept, so a doubled
    // or leading dash changes the count: "2020--4-1" and "-2020-4-1" both give four pieces and
    // fail the test below.
    std::vector<std::string_view> parts;
    std::string_view rest = date;
    for (;;) {
        auto dash = rest.find('-');
        parts.push_back(rest.substr(0, dash));
        if (dash == std::string_view::npos) break;
        rest.remove_prefix(dash + 1);
    }
    if (parts.size() != 3) lunar_failure(date, "需要“年-月-日”三个整数，实得 " + std::to_string(parts.size()) + " 段");
    int ymd[3];
    for (int i = 0; i < 3; ++i) {
        // Each piece may carry blanks or a plus sign, as read_whole allows; a minus cannot get
        // here because the split consumed it.
        auto v = read_whole(parts[static_cast<std::size_t>(i)]);
        if (!v) lunar_failure(date, "“" + std::string(parts[static_cast<std::size_t>(i)]) + "”不是整数");
        ymd[i] = *v;
    }
    try {
        // Whether the month, day and leap flag exist in the lunar calendar is left to the
        // conversion; its exception text becomes the reason in the message shown to the user.
        return two_digit_date(core::lunar_to_solar(ymd[0], ymd[1], ymd[2], leap));
    } catch (const std::exception& e) {
        lunar_failure(date, e.what());
    }
}

// The pillar's branch (its second character), "" for a pillar too short to have one.
std::string second_char(const std::string& pillar) {
    // Lengths are in UTF-8 bytes: a Chinese character of a pillar takes three, so two characters
    // make six and the second starts at byte 3.
    return pillar.size() >= 6 ? pillar.substr(3) : std::string{};
}

// ------------------------------------------------------------ the document

// Builds a value with the JsonWriter's calls, so that one description of
// the document serves both the value and the streamed text.
class TreeBuilder {
public:
    void begin_object() { open(Json::object()); }
    void end_object() { stack_.pop_back(); }
    void begin_array() { open(Json::array()); }
    void end_array() { stack_.pop_back(); }
    // The name is held until the next value or container is added, which uses it if the innermost
    // open container is an object. Within an array it is ignored.
    void key(std::string_view name) { key_.assign(name); }
    template <typename T>
    void value(T&& v) {
        add(Json(std::forward<T>(v)));
    }
    template <typename T>
    void member(std::string_view name, T&& v) {
        key(name);
        value(std::forward<T>(v));
    }
    void member_known(std::string_view name, std::string_view text) { member(name, text); }
    void known_object(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
        begin_object();
        for (const auto& [k, v] : members) member(k, v);
        end_object();
    }
    // Moves the finished value out, so call it once, after every opened container has been closed.
    Json take() { return std::move(root_); }

private:
    // Stores `v` as the root, as the next array element or under the pending key, and returns the
    // address of the stored value, not of the argument. open() needs that address to fill the
    // container in place.
    Json* add(Json v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        // Indexing by the key appends a new member at the end, which gives the document its order.
        // A repeated key would overwrite the earlier value in its old position.
        Json& slot = top[key_];
        slot = std::move(v);
        return &slot;
    }
    void open(Json v) { stack_.push_back(add(std::move(v))); }

    // The stack can point at this member, so the builder must not be moved or copied while a
    // container is open.
    Json root_;
    std::vector<Json*> stack_;  // the containers being filled; a child is done before its next sibling
    std::string key_;
};

// Writes a value in either case, so that a key announced just before is always completed and the
// member stays in the document as null.
template <typename W>
void put_int_or_null(W& w, const std::optional<int>& v) {
    if (v) w.value(*v);
    else w.value(nullptr);
}

// An index outside 0 to 11 is written as null like an absent one, which also keeps the table
// lookup in bounds.
template <typename W>
void put_branch_or_null(W& w, const std::optional<int>& index) {
    if (!index || *index < 0 || *index > 11) w.value(nullptr);
    else w.value(core::DI_ZHI[static_cast<std::size_t>(*index)]);
}

// Every text of a star comes from the engine's own tables.
template <typename W>
void emit_star(W& w, const core::Star& star, std::string_view school) {
    // The raw brightness and its display form in the chosen school are both written. The display
    // text is held in a local because known_object takes views, which must stay valid during the
    // call.
    const std::string bright = core::stars::display_of(star.brightness, school);
    w.known_object({{"name", star.name},
                    {"sihua", star.sihua},
                    {"brightness", star.brightness},
                    {"bright", bright},
                    {"kind", star.kind}});
}

// The whole document; `req` adds the three input keys at the end of meta.
template <typename W>
void emit_document(W& w, const core::Chart& chart, std::string_view school, const ChartRequest* req) {
    const core::BirthInput& input = chart.input;
    const core::LunarInfo& lunar = chart.lunar;
    const core::FourPillars& fp = chart.four_pillars;
    // The month the leap-month rule settles on, which can differ from lunar.month; both are
    // written.
    int used = core::effective_lunar_month(lunar, input.config.leap_month_rule);
    std::string year_zhi = second_char(fp.year);
    int year_zhi_index = core::zhi_index(year_zhi);

    w.begin_object();
    w.key("meta");
    w.begin_object();
    w.member("name", input.name);
    w.member("gender", input.gender);
    w.member("solar_input", core::format_minutes(input.solar_datetime));
    // Taken from the time as entered, whereas zi_kind below is worked out from chart.solar_time.
    w.member("birth_year", static_cast<int>(core::date_of(input.solar_datetime).year()));
    w.member("solar_time", core::format_minutes(chart.solar_time));
    w.member("hour_zhi", second_char(fp.hour));
    w.member("zi_kind", core::zi_shi_kind(core::fractional_hour(chart.solar_time)));
    w.member("lunar_month_used", used);
    // Empty for an ordinary month. For a leap fourth month counted as the fifth it reads
    // "闰4月作5月论".
    w.member("lunar_month_note", lunar.is_leap_month ? "闰" + std::to_string(lunar.month) + "月作" + std::to_string(used) + "月论"
                                : std::string{});
    w.member("midnight_rule", input.config.midnight_rule);
    w.member("leap_month_rule", input.config.leap_month_rule);
    w.member("longitude", input.longitude);
    w.member("city", input.city);
    w.key("lunar");
    w.begin_object();
    w.member("year", lunar.year);
    w.member("month", lunar.month);
    w.member("day", lunar.day);
    w.member("is_leap_month", lunar.is_leap_month);
    w.end_object();
    w.key("four_pillars");
    w.begin_object();
    w.member("year", fp.year);
    w.member("month", fp.month);
    w.member("day", fp.day);
    w.member("hour", fp.hour);
    w.end_object();
    w.member("ju", chart.ju);
    w.member("daxian_direction", chart.daxian_direction);
    w.key("daxian_start_age");
    put_int_or_null(w, chart.daxian_start_age);
    w.member("birth_year_zhi", year_zhi);
    w.key("birth_year_zhi_index");
    // A negative index means the year branch was not recognised. It is written as null here, but
    // the xiaoxian_start_branch member below becomes an empty string in the same case.
    if (year_zhi_index >= 0) w.value(year_zhi_index);
    else w.value(nullptr);
    w.key("xiaoxian_start_branch");
    if (year_zhi_index >= 0)
        w.value(core::DI_ZHI[static_cast<std::size_t>(core::xiaoxian_start_branch_index(year_zhi_index))]);
    else
        w.value("");
    // Relies on the palace list starting with the ming palace, the one with index 0; an empty list
    // gives an empty string.
    w.member("ming_branch", chart.palaces.empty() ? std::string_view{} : std::string_view(chart.palaces.front().branch));
    w.key("shen_branch");
    // Stays empty, and is written as "", when no palace is marked as the body palace; otherwise
    // the first marked one wins.
    std::string_view shen;
    for (const auto& p : chart.palaces) {
        if (p.is_body_palace) {
            shen = p.branch;
            break;
        }
    }
    w.value(shen);
    w.key("ziwei_branch");
    put_branch_or_null(w, chart.ziwei_index);
    w.key("tianfu_branch");
    put_branch_or_null(w, chart.tianfu_index);
    w.member("brightness_school", school);
    w.member("brightness_school_label", core::stars::school_label(school));
    // The chart alone does not hold these inputs, so a document made from a bare chart leaves the
    // three keys out altogether instead of writing nulls.
    if (req) {
        w.member("input_calendar", req->input_calendar);
        w.member("input_date", req->input_date);
        w.member("input_leap", req->input_leap);
    }
    w.end_object();

    w.key("palaces");
    w.begin_array();
    for (const auto& p : chart.palaces) {
        w.begin_object();
        w.member("index", p.index);
        w.member("branch", p.branch);
        w.member("stem", p.stem);
        w.member("ganzhi", p.ganzhi());
        w.member("name", p.name);
        w.member("is_body_palace", p.is_body_palace);
        w.member("is_ming", p.index == 0);
        // The object is written with its three keys for every palace, with null for a number the
        // chart does not have.
        w.key("daxian");
        w.begin_object();
        w.key("seq");
        put_int_or_null(w, p.daxian_seq);
        w.key("start_age");
        put_int_or_null(w, p.daxian_start);
        w.key("end_age");
        put_int_or_null(w, p.daxian_end);
        w.end_object();
        w.key("major_stars");
        w.begin_array();
        for (const auto& s : p.major_stars) emit_star(w, s, school);
        w.end_array();
        w.key("minor_stars");
        w.begin_array();
        for (const auto& s : p.minor_stars) emit_star(w, s, school);
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

}  // namespace

Json _star_dict(const core::Star& star, std::string_view school) {
    TreeBuilder b;
    emit_star(b, star, school);
    return b.take();
}

// Passing no request leaves out the input keys; the rest of the walk is the same as for a request.
Json chart_to_dict(const core::Chart& chart, std::string_view school) {
    TreeBuilder b;
    emit_document(b, chart, school, nullptr);
    return b.take();
}

ChartRequest read_chart_params(const ParamMap& params) {
    std::string date = pick(params, "date", "2000-01-01");
    std::string time = pick(params, "time", "12:00");
    std::string calendar = pick(params, "calendar", "solar");
    bool leap = pick(params, "leap", "0") == "1";
    std::string bright = pick(params, "bright", core::stars::DEFAULT_SCHOOL);
    // An unknown school falls back to the default without an error, so req.school can be used for
    // display unchecked.
    if (!core::stars::is_known_school(bright)) bright = std::string(core::stars::DEFAULT_SCHOOL);

    ChartRequest req;
    // Must be copied before the conversion below replaces `date` with its solar form, since the
    // document echoes what was received.
    req.input_date = date;
    // Any calendar value other than exactly "lunar" is read as solar, yet is still echoed as
    // received. The leap flag has no effect on a solar date.
    if (calendar == "lunar") date = lunar_date_to_solar(date, leap);
    auto clock = read_clock_time(date + " " + time);
    // For a lunar request the date in this message is the converted solar one.
    if (!clock) throw Error("日期时间格式不正确：" + date + " " + time);

    req.input.solar_datetime = core::make_datetime(clock->year, clock->month, clock->day, clock->hour, clock->minute);
    req.input.gender = pick(params, "gender", "male");
    req.input.name = pick(params, "name");
    // Text that does not read as a number is replaced by 120 instead of failing the request,
    // unlike a bad date or time.
    req.input.longitude = read_decimal(pick(params, "longitude", "120")).value_or(120.0);
    req.input.city = pick(params, "city");
    req.school = std::move(bright);
    req.input_calendar = std::move(calendar);
    req.input_leap = leap;
    return req;
}

// Adding a midnight time lets the birth-date pattern do all the checking. "2025-6-1" is accepted,
// while "2025-06-01 09:30" fails because text remains after the minute field, and surrounding
// blanks fail because nothing trims them.
std::optional<core::Date> read_date(std::string_view text) {
    // The date part of the birth date-time pattern, with its own rules.
    auto clock = read_clock_time(std::string(text) + " 0:0");
    if (!clock) return std::nullopt;
    return core::Date{chrono::year{clock->year}, chrono::month{static_cast<unsigned>(clock->month)},
                      chrono::day{static_cast<unsigned>(clock->day)}};
}

std::string date_text(const core::Date& d) { return two_digit_date(d); }

Json build_from_params(const ParamMap& params) {
    ChartRequest req = read_chart_params(params);
    TreeBuilder b;
    // The chart is a temporary that lives until this call ends, which is long enough because the
    // builder stores its own copies of the texts.
    emit_document(b, core::build_chart(req.input), req.school, &req);
    return b.take();
}

std::string document_text_from_params(const ParamMap& params) {
    ChartRequest req = read_chart_params(params);
    std::string out;
    // Only a starting capacity to spare reallocations; the string still grows past it when a
    // document is longer.
    out.reserve(12 * 1024);
    JsonWriter w(out);
    emit_document(w, core::build_chart(req.input), req.school, &req);
    return out;
}

}  // namespace ziwei::app
