#include "app/doc/document.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/util/json_writer.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/rules.hpp"
#include "core/stars/brightness.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;

// The document's own helpers on the one writer.
void int_or_null(JsonWriter& w, const std::optional<int>& v) {
    if (v) w.number(*v);
    else w.null();
}

[[gnu::always_inline]] inline void int_member_or_null(JsonWriter& w, JsonName name, const std::optional<int>& v) {
    if (v) {
        w.int_member(name, *v);
    } else {
        w.key(name);
        w.null();
    }
}

void branch_or_null(JsonWriter& w, const std::optional<int>& index) {
    if (!index || *index < 0 || *index > 11) w.null();
    else w.string(core::DI_ZHI[static_cast<std::size_t>(*index)]);
}

void put_stars(JsonWriter& w, const std::vector<core::Star>& stars, core::BrightnessDisplay display) {
    w.begin_array();
    for (const core::Star& star : stars)
        w.plain_object(
            {{"name", star.name},
             {"sihua", star.sihua},
             {"brightness", star.brightness},
             // Most stars have no grade, and show none.
             {"bright", star.brightness.empty() ? star.brightness : core::stars::display_of(star.brightness, display)},
             {"kind", star.kind}});
    w.end_array();
}

// The birth place's zone, only for a request that named one: the zone, the
// clock's offset in minutes with daylight saving, whether that was in force,
// and, only when the clock time occurs twice, that the earlier was taken.
void put_zone(JsonWriter& w, const ZoneClock& zone) {
    w.member("tz", zone.name);
    w.key("utc_offset");
    w.number(static_cast<long long>(std::chrono::round<std::chrono::minutes>(zone.utc_offset).count()));
    w.key("dst");
    w.boolean(zone.dst);
    if (zone.ambiguous) {
        w.key("tz_ambiguous");
        w.boolean(true);
    }
}

void put_document(JsonWriter& w, const core::Chart& chart, const ChartRequest* req,
                  const DocumentMore* more = nullptr) {
    const core::BirthInput& input = chart.input;
    const core::BrightnessDisplay display = input.config.brightness_display;
    const core::LunarInfo& lunar = chart.lunar;
    const core::FourPillars& fp = chart.four_pillars;

    w.begin_object();
    w.key("meta");
    w.begin_object();
    w.text_members(
        {{"name", input.name}, {"gender", input.gender}, {"solar_input", core::format_minutes(input.solar_datetime)}});
    w.key("birth_year");
    w.number(static_cast<int>(core::date_of(input.solar_datetime).year()));
    w.text_members({{"solar_time", core::format_minutes(chart.solar_time)},
                    {"hour_zhi", fp.hour_zhi()},
                    {"zi_kind", core::zi_shi_kind(core::fractional_hour(chart.solar_time))}});
    w.key("lunar_month_used");
    w.number(chart.lunar_month_used);
    w.text_members({{"lunar_month_note", chart.lunar_month_note()},
                    {"midnight_rule", core::rule_text(input.config.midnight_rule)},
                    {"leap_month_rule", core::rule_text(input.config.leap_month_rule)}});
    w.key("longitude");
    w.number(input.longitude);
    w.member("city", input.city);
    w.key("lunar");
    w.begin_object();
    w.key("year");
    w.number(lunar.year);
    w.key("month");
    w.number(lunar.month);
    w.key("day");
    w.number(lunar.day);
    w.key("is_leap_month");
    w.boolean(lunar.is_leap_month);
    w.end_object();
    w.key("four_pillars");
    w.text_object({{"year", fp.year}, {"month", fp.month}, {"day", fp.day}, {"hour", fp.hour}});
    w.key("ju");
    w.number(chart.ju);
    w.member("daxian_direction", chart.daxian_direction);
    w.key("daxian_start_age");
    int_or_null(w, chart.daxian_start_age);
    w.key("birth_year_zhi");
    branch_or_null(w, chart.year_zhi_index);
    w.key("birth_year_zhi_index");
    w.number(chart.year_zhi_index);
    w.key("xiaoxian_start_branch");
    branch_or_null(w, chart.xiaoxian_start_index);
    w.text_members({{"ming_branch", chart.palaces.empty() ? std::string_view{} : chart.palaces.front().branch},
                    {"shen_branch", chart.shen_branch()}});
    w.key("ziwei_branch");
    branch_or_null(w, chart.ziwei_index);
    w.key("tianfu_branch");
    branch_or_null(w, chart.tianfu_index);
    w.text_members(
        {{"brightness_school", core::rule_text(display)}, {"brightness_school_label", core::rule_words(display)}});
    if (req) {
        w.text_members({{"input_calendar", req->input_calendar}, {"input_date", req->input_date}});
        w.key("input_leap");
        w.boolean(req->input_leap);
        if (req->zone) put_zone(w, *req->zone);
        // A birth known by its double hour: solar_input and solar_time are
        // then both the middle of that hour, cast without correction.
        if (!req->shichen.empty()) {
            w.member("shichen", req->shichen);
        }
        // The casting rules, only for a request that named one: with
        // midnight_rule and leap_month_rule above, all ten.
        if (req->rules_named) {
            w.member("year_boundary", core::rule_text(input.config.year_boundary));
            w.member("sihua", req->sihua);
            w.member("solar_date", core::rule_text(input.config.solar_date));
            w.member("star_rules", core::rule_text(input.config.star_rules));
            w.member("pan", core::rule_text(input.config.pan));
            w.member("age_rule", core::rule_text(input.config.age_rule));
            // The boundary the layers change year at, the chart's when they follow it.
            w.member("layer_year_boundary", core::rule_text(input.config.layer_boundary()));
            w.member("kuiyue", core::rule_text(input.config.kuiyue));
        }
        // How a clock time in China's summer time was read, only when asked.
        if (req->dst) w.member("dst_reading", dst_text(*req->dst));
    }
    w.end_object();
    w.key("palaces");
    w.begin_array();
    for (const core::Palace& p : chart.palaces) {
        w.begin_object();
        w.int_member("index", p.index);
        w.plain_members({{"branch", p.branch}, {"stem", p.stem}});
        w.member("ganzhi", p.ganzhi());
        w.plain_members({{"name", p.name}});
        w.bool_member("is_body_palace", p.is_body_palace);
        w.bool_member("is_ming", p.index == 0);
        w.key("daxian");
        w.begin_object();
        int_member_or_null(w, "seq", p.daxian_seq);
        int_member_or_null(w, "start_age", p.daxian_start);
        int_member_or_null(w, "end_age", p.daxian_end);
        w.end_object();
        w.key("major_stars");
        put_stars(w, p.major_stars, display);
        w.key("minor_stars");
        put_stars(w, p.minor_stars, display);
        w.end_object();
    }
    w.end_array();
    if (more && *more) (*more)(w, chart);
    w.end_object();
}

// The writer of this thread, kept between documents so that its room is
// taken once, not for every chart.
JsonWriter& thread_writer() {
    thread_local JsonWriter w;
    w.clear();
    return w;
}

}  // namespace

std::string document_text(const core::Chart& chart, const ChartRequest* req) {
    JsonWriter& w = thread_writer();
    put_document(w, chart, req);
    return w.str();
}

std::string document_text_from_params(const ParamMap& params) {
    ChartRequest req = read_chart_params(params);
    return document_text(core::build_chart(req.input), &req);
}

void write_document_from_params(const ParamMap& params, const std::function<void(std::string_view)>& sink) {
    write_document_from_params(ChartParams(params), sink);
}

void write_document_from_params(const ChartParams& params, const std::function<void(std::string_view)>& sink) {
    write_document_from_params(params, DocumentMore(), sink);
}

void write_document_from_params(const ChartParams& params, const DocumentMore& more,
                                const std::function<void(std::string_view)>& sink) {
    const ChartRequest req = read_chart_params(params);
    // The thread's chart is cast into anew: its palaces and star lists are
    // allocated once, not for every chart.
    thread_local core::Chart chart;
    core::build_chart(req.input, chart);
    JsonWriter& w = thread_writer();
    put_document(w, chart, &req, &more);
    sink(w.view());
}

Json build_from_params(const ParamMap& params) { return Json::parse(document_text_from_params(params)); }

}  // namespace ziwei::app
