/*
 * Holds the table of tools and turns a call's JSON arguments into the parameter text that the
 * chart, pair, search and history code reads. make_tools pairs a schema with a function for each
 * tool, and tools() builds that table once. The schema serves twice: the client is shown it, and
 * read_arguments checks a call against the same object, so a parameter it does not list cannot
 * reach a tool. The tool functions take the resulting ParamMap and return a ToolAnswer with a text
 * and a structured form of the same result; failures leave them as exceptions.
 */
#include "app/mcp/mcp_tools.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/api/history_routes.hpp"
#include "app/api/pair_routes.hpp"
#include "app/doc/birth_find.hpp"
#include "app/doc/chain_document.hpp"
#include "app/doc/chart_text.hpp"
#include "app/doc/document.hpp"
#include "app/doc/hour_candidates.hpp"
#include "app/doc/layer_document.hpp"
#include "app/doc/layer_natal.hpp"
#include "app/doc/pair_document.hpp"
#include "app/doc/pattern_document.hpp"
#include "app/doc/query_answer.hpp"
#include "app/http/reply.hpp"
#include "app/mcp/bounded_call.hpp"
#include "app/store/store.hpp"
#include "app/util/chinese_script.hpp"
#include "app/util/json.hpp"
#include "app/util/numbers.hpp"
#include "base/error.hpp"
#include "core/render_layers.hpp"
#include "core/rules.hpp"
#include "core/schools.hpp"

namespace ziwei::app::mcp {

namespace {

using Json = nlohmann::ordered_json;

// `type` is one type name or an array of names. read_object reads it back from the "type" key and
// tries an array's names in order.
Json property(Json type, std::string description) {
    return Json{{"type", std::move(type)}, {"description", std::move(description)}};
}

// A casting rule's property, its values and their words from the rule's own table.
template <class Rule>
Json rule_property(std::string_view extra = {}) {
    using Table = core::RuleTable<Rule>;
    // The text comes out as "label: v0 (l0), v1 (l1); default v0". The first choice is announced
    // as the default, so reordering a rule's table changes what clients are told. The values stand
    // in words only, with no enum in the schema, so read_object lets an unlisted string through to
    // the code that reads the rule.
    std::string description = std::string(Table::label) + ": ";
    for (std::size_t i = 0; i < Table::choices.size(); ++i) {
        if (i) description += ", ";
        description.append(Table::choices[i].value).append(" (").append(Table::choices[i].label).append(")");
    }
    description += "; default ";
    description.append(Table::choices[0].value);
    description.append(extra);
    return property("string", description);
}

// The parameters of /api/chart, as every casting tool takes them.
Json birth_properties() {
    // The defaults named here are words for the client: read_object adds nothing for an argument
    // left out, so the code that reads the parameters has to apply the same ones. Each call
    // returns a fresh object, which the tools extend or cut without touching one another.
    Json p = Json::object();
    p["date"] = property("string", "Birth date YYYY-MM-DD (solar, or lunar with calendar=lunar); default 2000-01-01");
    p["time"] = property("string", "Clock time of birth HH:MM (4:55, 0455 and 4点55分 also read); default 12:00");
    p["shichen"] = property(
        "string",
        "Instead of time, when only the double hour is known: 早子 丑 寅 卯 辰 巳 午 未 申 酉 戌 亥 "
        "晚子 (cast at its middle, no true solar correction)");
    p["calendar"] = property("string", "solar (default) or lunar");
    // 1 and "1" are both accepted and give the same parameter text; true fits neither type and is
    // refused.
    p["leap"] = property(Json::array({"integer", "string"}), "1 when the lunar month given is a leap month (闰月)");
    p["gender"] = property("string", "male (default) or female");
    p["name"] = property("string", "Name shown on the chart");
    p["city"] = property("string", "Birth place, as shown");
    p["longitude"] = property(Json::array({"number", "string"}),
                              "Longitude of the birth place in degrees, west negative, for the true solar time "
                              "(default 120)");
    p["tz"] = property("string",
                       "IANA time zone of the clock time (America/Vancouver); default Beijing standard time UTC+8");
    p["bright"] = rule_property<core::BrightnessDisplay>();
    p["year_boundary"] = rule_property<core::YearBoundary>();
    p["midnight_rule"] = rule_property<core::MidnightRule>();
    p["leap_rule"] = rule_property<core::LeapMonthRule>();
    p["sihua"] = rule_property<core::SihuaKind>(
        ", or a table of one's own 庚:太阳,武曲,天同,太阴;戊:… (stems not "
        "listed keep quanshu's row)");
    p["solar_date"] = rule_property<core::SolarDate>();
    p["star_rules"] = rule_property<core::StarRules>();
    p["pan"] = rule_property<core::Pan>();
    p["age_rule"] = rule_property<core::AgeRule>();
    // Written out by hand because the default follows year_boundary, where rule_property would
    // announce the table's first choice.
    p["layer_year_boundary"] = property("string",
                                        std::string(core::RuleTable<core::LayerYearBoundary>::label) +
                                            ": lunar_newyear (正月初一), lichun (立春); default: as year_boundary");
    p["kuiyue"] = rule_property<core::Kuiyue>();
    p["dst"] = property("string",
                        "Only for a clock time without tz that falls in China's summer time (1986-1991): summer "
                        "(the clock showed summer time, UTC+9) or standard (UTC+8, what is read when dst is not "
                        "given); ask refuses such a time until one is named");
    return p;
}

// A moment of the time layers, read as /api/luck reads `at` and `year`.
void add_moment(Json& p) {
    p["at"] = property("string",
                       "The moment: a date YYYY-MM-DD, or a date and time YYYY-MM-DDTHH:MM for the hour layer too; "
                       "default today");
    p["year"] = property(Json::array({"integer", "string"}),
                         "Instead of at: a lunar year, read on its first day (its 正月初一)");
}

Json borrow_property() {
    return property(Json::array({"integer", "string"}),
                    "1: 有, 有一 and 无 of a palace without major stars also see the opposite palace's (借对宫)");
}

// A chart query's arguments, as the query route reads them.
void add_query(Json& p, std::string_view what) {
    // `what` opens the sentence, so one description serves query ("The query, in the board's
    // words…") and find_births ("What the chart must show, in the board's words…"). Whether q is
    // required is left to the list given to object_schema.
    p["q"] = property("string", std::string(what) +
                                    ", in the board's words: 命宫 有 紫微,天府 / 夫妻 化忌 / 命宫 空 且 迁移 有一 "
                                    "太阳,太阴 / 夫妻 飞忌 入 命宫 / 大限命宫 有 擎羊 (且 或 非 and brackets join "
                                    "terms), or the same as a JSON object");
    p["borrow"] = borrow_property();
    p["at"] = property("string",
                       "The moment the query's layer words (大限 小限 流年 流月 …) read: YYYY-MM-DD or "
                       "YYYY-MM-DDTHH:MM; needed when the query has them");
}

// additionalProperties false tells the client what read_object enforces: a name outside
// `properties` is refused. An empty `required` is left out of the schema, and read_arguments then
// looks for no missing names.
Json object_schema(Json properties, const std::vector<std::string>& required = {}) {
    Json schema{{"type", "object"}, {"properties", std::move(properties)}};
    if (!required.empty()) schema["required"] = required;
    schema["additionalProperties"] = false;
    return schema;
}

// Without a maximum the key is absent, and read_object takes INT64_MAX in its place.
Json integer_property(std::string description, std::int64_t minimum, std::optional<std::int64_t> maximum) {
    Json p = property("integer", std::move(description));
    p["minimum"] = minimum;
    if (maximum) p["maximum"] = *maximum;
    return p;
}

// A history route's reply, or its error as the tool's.
Json reply_body(JsonReply reply) {
    // A status other than 200 becomes an exception, so a caller that gets a value back has the
    // body of a success. The non-const [] adds a null when "error" is missing; that fails the
    // string test and leads to the general message.
    if (reply.status != 200) {
        const Json& error = reply.body["error"];
        throw Error(error.is_string() ? error.get<std::string>() : "历史记录操作失败");
    }
    return std::move(reply.body);
}

ToolAnswer json_answer(Json structured) {
    // The text is made before the move, which would leave `structured` without its content.
    std::string text = to_json_text(structured);
    return ToolAnswer{std::move(text), std::move(structured)};
}

ToolAnswer cast_chart(const ParamMap& params) {
    // Read outside the try because the handler needs the script: a failure inside is thrown again
    // as Error with its message put through message_for_script.
    const Script script = read_lang_param(params);
    try {
        // Only the text and the messages go through for_script; the document is returned as
        // build_from_params made it.
        Json document = build_from_params(params);
        std::string text = for_script(chart_text_from_params(params), script, {pick(params, "name")});
        return ToolAnswer{std::move(text), std::move(document)};
    } catch (const std::exception& e) {
        throw Error(message_for_script(e.what(), script));
    }
}

ToolAnswer time_layers(const ParamMap& params) {
    // One reading feeds both the structured content and the text, so the two describe the same
    // moment even when it was left to default to today.
    const LayerReading reading = read_layers_from_params(params);
    Json structured = luck_reply(reading);
    structured["natal_palaces"] = natal_palaces_json(reading.chart, reading.layers);
    // The caster's text of the layers, then where each layer's palaces fall.
    return ToolAnswer{
        core::render_yunxian_text(reading.layers) + "\n\n" + natal_palaces_text(reading.chart, reading.layers),
        std::move(structured)};
}

ToolAnswer flying(const ParamMap& params) {
    const auto flights = flights_from_params(params);
    return ToolAnswer{core::render_feixing_text(flights) + "\n", flying_to_dict(flights)};
}

ToolAnswer patterns(const ParamMap& params) { return json_answer(Json::parse(patterns_reply_from_params(params))); }

// The text is the chains' own lines, one a line.
ToolAnswer chains(const ParamMap& params) {
    // Each element must carry a string under "text": c is const below, and a const [] does not
    // check for a missing key.
    Json structured = Json::parse(chains_reply_from_params(params));
    std::string text;
    for (const Json& c : structured["chains"]) text.append(c["text"].get<std::string>()).push_back('\n');
    return ToolAnswer{std::move(text), std::move(structured)};
}

// a_id and b_id are the route's "a.id" and "b.id"; the rest is read as
// /api/pair reads it, its text as format=text gives it.
ToolAnswer pair(const ParamMap& params) {
    const Script script = read_lang_param(params);
    try {
        // A copy, as the caller's map is const. extract takes the node out so that its key can be
        // changed, and insert puts it back: a_id = 7 becomes "a.id" = "7". No "a.id" can be there
        // already, because read_object refuses an `id` inside a or b.
        ParamMap query = params;
        for (std::string_view prefix : PAIR_PREFIXES)
            if (auto id = query.extract(std::string(prefix) + "_id")) {
                id.key() = std::string(prefix) + ".id";
                query.insert(std::move(id));
            }
        // The names for the text are picked from this map and not from the call's arguments, since
        // a call that gives a_id need not carry a name.
        const ParamMap both = pair_params_with_records(query);
        const PairCast c = cast_pair(both);
        std::string text = for_script(pair_text(c.a, c.b, c.pairing, c.range), script,
                                      {pick(both, "a.name"), pick(both, "b.name")});
        return ToolAnswer{std::move(text), pair_to_dict(c.a, c.b, c.pairing, c.range)};
    } catch (const std::exception& e) {
        throw Error(message_for_script(e.what(), script));
    }
}

// A route's reply as it is, and parsed for the structured content.
ToolAnswer text_answer(std::string text) {
    // Parsed before the text is moved away. Unlike json_answer, this keeps the reply's own text
    // and does not serialize it a second time.
    Json structured = Json::parse(text);
    return ToolAnswer{std::move(text), std::move(structured)};
}

ToolAnswer query(const ParamMap& params) { return text_answer(query_reply_from_params(params)); }

ToolAnswer compare_hours(const ParamMap& params) { return text_answer(hour_candidates_from_params(params)); }

// How long before the call's bound a search stops, so that what it found is
// answered within the bound.
constexpr std::chrono::milliseconds FIND_STOP_MARGIN{300};

// The walk of /api/find, its match lines and end line as the text (the
// stream without its progress lines) and as {"matches": […], "end": {…}};
// stopped at the call's bound, it answers the days it walked with a note.
ToolAnswer find_births_tool(const ParamMap& params) {
    const FindSpec spec = read_find_params(params);
    // call_deadline answers for the thread that asks, so it is read once here, on the call's own
    // thread, and the callback below compares with the captured value. With a bound of 10 seconds
    // the walk is told to stop after about 9.7. Outside a bounded call the deadline is the far
    // future, and time does not stop the walk.
    const auto stop_at = call_deadline() - FIND_STOP_MARGIN;
    std::string text;
    Json matches = Json::array();
    // hardware_concurrency may return 0 when the number is not known; the walk is then given one
    // job.
    const unsigned jobs = std::max(1U, std::thread::hardware_concurrency());
    // The match callback appends to text and matches without a lock, so it needs matches handed
    // over one at a time. It returns true throughout: stopping for time is left to the progress
    // callback, which returns false once stop_at has passed. The clock is looked at only when
    // progress is reported, so the walk can end somewhat after stop_at, and FIND_STOP_MARGIN has
    // to cover that delay as well as the building of the answer.
    const FindSummary summary = find_births(
        spec, jobs,
        [&](std::string_view match) {
            // `match` is JSON text already, so it is wrapped by hand for the line and parsed for
            // the array.
            text.append("{\"match\": ").append(match).append("}\n");
            matches.push_back(Json::parse(match));
            return true;
        },
        [&](const FindProgress&) { return std::chrono::steady_clock::now() < stop_at; });
    // The line is itself an object with one "end" member; its inner value is what goes into the
    // structured content, which would otherwise read end.end.
    const std::string end = find_end_line(summary, spec.cap);
    text.append(end).append("\n");
    Json structured = Json::object();
    structured["matches"] = std::move(matches);
    structured["end"] = Json::parse(end)["end"];
    // A walk stopped for time still answers as a success, with the note in both forms. In the text
    // it is a plain line after the JSON ones, so a reader of the text cannot parse every line as
    // JSON.
    if (summary.cancelled) {
        const std::string note = "已到调用时限，只搜了 " + std::to_string(summary.progress.days_done) + " 天（共 " +
                                 std::to_string(summary.progress.days) +
                                 " 天）：以上是这些天里找到的；缩小日期范围或加大 --timeout 可以搜完";
        text.append(note).append("\n");
        structured["note"] = note;
    }
    return ToolAnswer{std::move(text), std::move(structured)};
}

ToolAnswer history_search(const ParamMap& params) { return json_answer(reply_body(history_list_reply(params))); }

ToolAnswer history_get(const ParamMap& params) {
    // An id that was given has passed the schema's check, a whole number of at least 1;
    // read_integer turns its text back into a number.
    return json_answer(reply_body(history_record_reply(read_integer(pick(params, "id"), OutOfRange::fail))));
}

ToolAnswer history_save(const ParamMap& params) {
    std::variant<std::int64_t, JsonReply> saved = save_history_record(params);
    // reply_body throws on a status other than 200, which is how a refusal leaves here before
    // std::get reads the id. Its return value is not needed.
    if (auto* refused = std::get_if<JsonReply>(&saved)) reply_body(std::move(*refused));
    Json body = Json::object();
    body["ok"] = true;
    body["id"] = std::get<std::int64_t>(saved);
    // Counted after the save, so a new record is included.
    body["total"] = store::count_charts();
    return json_answer(std::move(body));
}

// The order here is the order tools/list gives. A parameter added to a route does nothing for its
// tool until it has a property here, because read_object refuses unknown names. The flag before
// the function is read_only: a tool that writes must carry false, since Session decides by it what
// is offered and what may be called.
std::vector<Tool> make_tools() {
    std::vector<Tool> out;
    {
        Json p = birth_properties();
        // lang is listed for cast_chart and pair alone; another tool that is sent it refuses it as
        // an unknown parameter.
        p["lang"] = property("string", "zh-Hans (default) or zh-Hant: the text chart and messages in Traditional");
        out.push_back(Tool{"cast_chart", "Cast a chart (起盘)",
                           "Casts a Zi Wei Dou Shu birth chart with the program's engine. The text is the whole board "
                           "as the program's 复制文本 gives it (twelve palaces with their stems, stars, grades, "
                           "transformations and decades, then the four rings and centre facts); the structured content "
                           "is the chart document. Quote its positions; do not work them out yourself.",
                           object_schema(std::move(p)), true, cast_chart});
    }
    {
        Json p = birth_properties();
        add_moment(p);
        out.push_back(Tool{"time_layers", "Time layers of a moment (运限)",
                           "The decade (大限), minor limit (小限), year (流年), month (流月), day (流日) and, with a "
                           "clock time, hour (流时) layers of a chart at a moment: each layer's 命宫 branch and stem, "
                           "四化 and moving stars, and each of its twelve palaces with the natal palace it falls on "
                           "(\"流年命宫 = 本命夫妻宫\"), so no position needs working out.",
                           object_schema(std::move(p)), true, time_layers});
    }
    {
        Json p = birth_properties();
        p["layer"] = property("string",
                              "natal (default): the natal palace stems; decade or year: with the 命宫 of that layer "
                              "flying from its own stem, at `at` or `year`");
        add_moment(p);
        out.push_back(Tool{"flying", "Flying transformations (飞星四化)",
                           "For each of the twelve palaces, where its stem's 化禄, 化权, 化科 and 化忌 fly (star, "
                           "branch and palace), which of them fall back on the palace itself (自化) and the palace "
                           "opposite (冲).",
                           object_schema(std::move(p)), true, flying});
    }
    // Unlike add_moment, leaving `at` out means the natal chart alone and not today, and there is
    // no `year` to give instead.
    const auto layers_moment = [](Json& p) {
        p["at"] = property("string",
                           "A moment YYYY-MM-DD (or YYYY-MM-DDTHH:MM): read the decade (大限) and year (流年) "
                           "too; without it the natal chart alone");
    };
    {
        Json p = birth_properties();
        layers_moment(p);
        out.push_back(
            Tool{"patterns", "Chart patterns (格局)",
                 "The classic patterns (格局) that form on the chart and, with `at`, on its decade and year: "
                 "each with its name, the variant's label when a competing definition formed, the layer, "
                 "the palace it was read on (命宫, 身宫, a named palace or 全盘), whether it is broken (破格) "
                 "and by which stars, and its evidence (each star with the palace it stands in). The "
                 "program gives no verdict of good or bad; neither should the answer.",
                 object_schema(std::move(p)), true, patterns});
    }
    {
        Json p = birth_properties();
        layers_moment(p);
        out.push_back(Tool{"chains", "四化 chains (飞星四化链)",
                           "The chains of the flying school: for each palace stem (natal, and with `at` the decade's "
                           "and the year's), where its 化禄 化权 化科 化忌 land, 化忌 entering a palace and striking "
                           "(冲) the one opposite, 自化, 禄随忌走, and across layers 忌叠 and the decade's 化忌 "
                           "striking the natal 化禄's palace. The text is the program's own line for each chain.",
                           object_schema(std::move(p)), true, chains});
    }
    {
        Json p = Json::object();
        // A person is an object schema nested in the tool's own, which read_object walks by
        // recursion, so a's date arrives as "a.date". The nested object refuses names that are not
        // birth parameters, lang among them, which is why lang sits at the top level.
        for (std::string_view who : PAIR_PREFIXES) {
            const std::string name(who);
            Json person = object_schema(birth_properties());
            person["description"] = "Person " + name + "'s birth: the parameters of cast_chart (without lang)";
            p[name] = std::move(person);
            p[name + "_id"] = integer_property("Instead of " + name +
                                                   ": a saved record's id (history_search gives it), "
                                                   "cast with the rules it was saved with",
                                               1, std::nullopt);
        }
        p["from"] = property(Json::array({"integer", "string"}),
                             "First year read side by side (default this year; with to alone, nine years before to)");
        p["to"] = property(Json::array({"integer", "string"}),
                           "Last year read (default nine years after from; at most 120 years in all)");
        p["lang"] = property("string", "zh-Hans (default) or zh-Hant: the text and messages in Traditional");
        out.push_back(Tool{"pair", "Two charts read together (合盘)",
                           "Reads two births together: for each palace of one, the other's stars on its branch "
                           "(overlay); where each palace stem's 化禄, 化权, 化科 and 化忌 land in the other's chart, "
                           "marked on 命宫, 夫妻宫 or 身宫; where both 化忌, or one's 化禄 and the other's 化忌, meet; "
                           "and each year's 流年 in both charts, marked when both 流年命宫 receive 化忌 or 化禄. Every "
                           "line is worded by the program (甲 is a, 乙 is b); the structured content gives each with "
                           "its evidence.",
                           object_schema(std::move(p)), true, pair});
    }
    {
        Json p = birth_properties();
        add_query(p, "The query");
        out.push_back(Tool{"query", "Ask a chart (问命盘)",
                           "Asks a chart whether a feature holds, on the chart the engine cast: match true or false, "
                           "and the evidence, each term with the stars and palaces that made it true. A query the "
                           "program cannot read is refused at its character, with the likely word.",
                           object_schema(std::move(p), {"q"}), true, query});
    }
    {
        Json p = Json::object();
        // from, to and date are all optional in the schema because either form may be used; which
        // of them a call needs is left to read_find_params.
        p["from"] = property("string", "First solar date of the range, YYYY-MM-DD");
        p["to"] = property("string", "Last solar date of the range (inclusive)");
        p["date"] = property("string", "Instead of from and to: the one known solar date");
        p["gender"] = property("string", "male, female or both (default)");
        p["shichen"] = property("string", "A known double hour: 早子 丑 寅 … 亥 晚子");
        p["pillars"] = property("string",
                                "Known four pillars, year month day hour: 庚午 辛巳 ? ? (? for one not known)");
        add_query(p, "What the chart must show");
        // The rules' properties are copied from here so that their wording stays the same as in
        // the casting tools. `birth` is const and its [] does not check for a missing key, so a
        // rule added to core::school_rules() needs its property in birth_properties first.
        const Json birth = birth_properties();
        for (const core::SchoolRule& rule : core::school_rules())
            p[std::string(rule.param)] = birth[std::string(rule.param)];
        p["longitude"] = property(Json::array({"number", "string"}),
                                  "The birth place's longitude: each hour's middle is then a Beijing clock time "
                                  "there, corrected to true solar time (without it, the middle is the true solar "
                                  "time itself)");
        out.push_back(Tool{"find_births", "Find birth moments by their chart (定盘)",
                           "Casts every double hour of a range of solar dates (at the middle of the hour, 早子 and "
                           "晚子 apart; with a longitude, as a clock time corrected to true solar time), for one "
                           "gender or both, and gives those whose "
                           "chart answers the query, in date order, each with its date, 时辰, gender, lunar date, "
                           "pillars and 命宫 with its stars; then the end: days and charts walked, found, cap, "
                           "capped. The search stops at its cap of 1000 matches (capped) and at the call's time "
                           "bound: then it answers the days it walked with a note saying so; a narrower range "
                           "finishes.",
                           object_schema(std::move(p), {"q"}), true, find_births_tool});
    }
    {
        Json p = birth_properties();
        // Erasing the two keys makes time and shichen unknown parameters for this tool, so a call
        // that still names one hour is refused and not silently compared over the span.
        p.erase("time");
        p.erase("shichen");
        p["hours"] = property(
            "string", "The candidate hours: 全部 (default, all thirteen), 上午, 下午, 夜间, or a run such as 卯-巳");
        p["at"] = property("string", "The date whose decade each candidate shows, YYYY-MM-DD; default today");
        p["q"] = property("string", "A chart query (as query takes it): each candidate says whether it matches");
        p["borrow"] = borrow_property();
        out.push_back(Tool{"compare_hours", "Compare the candidate hours (比较时辰)",
                           "For a birth whose hour is not known or known roughly, the chart of each double hour of "
                           "the span side by side (cast as a birth known by its 时辰): 命宫 and its major stars, 身宫, "
                           "局, the decade at `at`, whether it answers `q`; and between neighbours, whether 命宫 "
                           "moved and which major stars stand in another palace.",
                           object_schema(std::move(p)), true, compare_hours});
    }
    {
        Json p = Json::object();
        p["q"] = property("string", "Text contained in the name, birth dates or category (as the history's filter)");
        p["find"] = property("string",
                             "Full-text search over name, city, note, category and dates, Simplified or "
                             "Traditional alike: each word must start a word of the record");
        p["category"] = property("string", "Only this category (__none__: the records without one)");
        p["sort"] = property("string", "newest (default: newest change first), oldest, name or birth");
        // A limit of 0 or 1001 is refused with the range named; it is not clamped.
        p["limit"] = integer_property("Records in the answer (default 100)", 1, 1000);
        p["offset"] = integer_property("Records to skip", 0, std::nullopt);
        p["after"] = property("string", "The `next` of the answer before: the page after it");
        p["query"] = property("string",
                              "A chart query (as the query tool takes it): only the records whose chart, cast again "
                              "with its own rules, answers it");
        p["borrow"] = borrow_property();
        p["at"] = property("string", "The moment of the query's layer words, YYYY-MM-DD or YYYY-MM-DDTHH:MM");
        out.push_back(Tool{"history_search", "Search the saved charts (历史记录)",
                           "Lists the user's saved charts (read only): id, name, category, birth as entered, solar and "
                           "lunar dates, pillars, note, rules; with total, categories and, when a search, chart "
                           "query, sort, offset or after is given, matched and next. Open one with history_get.",
                           object_schema(std::move(p)), true, history_search});
    }
    {
        Json p = Json::object();
        p["id"] = integer_property("The record's id, as history_search gives it", 1, std::nullopt);
        out.push_back(Tool{"history_get", "Open a saved chart",
                           "One saved record (read only): every column, its whole note, and `chart`, the chart "
                           "document as it was saved.",
                           object_schema(std::move(p), {"id"}), true, history_get});
    }
    {
        Json p = birth_properties();
        p["category"] = property("string", "Category to file it under (at most 100 characters)");
        p["on_duplicate"] = property("string",
                                     "When the same birth is saved already: update (default: refresh that record), "
                                     "new (a record of its own) or ask (refuse unless it has the same name)");
        // read_only is false for this tool alone. That keeps it out of tools/list and makes
        // Session refuse a call to it unless allow_write was given.
        out.push_back(Tool{"history_save", "Save a chart to the history",
                           "Casts the birth and saves it in the user's history, as the program's 保存 does (the "
                           "stricter reading: gender male or female, calendar solar or lunar, leap 0 or 1, a numeric "
                           "longitude; name, city and category at most 100 characters). Nothing is uploaded.",
                           object_schema(std::move(p)), false, history_save});
    }
    return out;
}

// The pieces of a message, joined.
std::string joined(std::initializer_list<std::string_view> pieces) {
    // The pieces are views, some of them onto temporaries such as to_json_text(value). Those live
    // to the end of the full expression, long enough for the copy made here.
    std::string out;
    for (std::string_view piece : pieces) out.append(piece);
    return out;
}

// A type that is neither string nor integer is worded as a number, so a new schema type needs a
// word here and a branch in as_type.
const char* type_word(std::string_view type) {
    if (type == "string") return "字符串";
    if (type == "integer") return "整数";
    return "数";
}

// The argument's value as parameter text when it is of `type`.
std::optional<std::string> as_type(const Json& value, std::string_view type) {
    // Types are not converted into one another: a date sent as the number 20000101 is not taken
    // for a string. A `type` that is neither string nor number falls through to the integer rules.
    if (type == "string") return value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
    // Integers count as numbers too, and the JSON text is kept: -123.1 becomes "-123.1".
    if (type == "number") return value.is_number() ? std::optional(to_json_text(value)) : std::nullopt;
    if (value.is_number_integer()) return to_json_text(value);
    // 3.0 is the integer 3, as JSON Schema counts it.
    if (value.is_number_float()) {
        // The value must be finite, whole and under 9.0e15 in size. That lies below 2^53 (about
        // 9.007e15), where a double still holds every integer exactly, and well inside int64. 3.0
        // becomes the text "3", without a decimal point; 2.5 and 1e16 give nullopt.
        const double d = value.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return std::to_string(static_cast<std::int64_t>(d));
    }
    return std::nullopt;
}

}  // namespace

std::span<const Tool> tools() {
    // Built at the first call, and only once even when several threads make it together. The
    // vector is not changed afterwards, so the spans returned here and the pointers Session keeps
    // stay valid.
    static const std::vector<Tool> all = make_tools();
    return all;
}

namespace {

// The arguments an object of `schema` takes, into `params`, each named
// `prefix` and its own name: a person's date in pair is "a.date".
void read_object(const Json& arguments, const Json& schema, std::string_view owner, const std::string& prefix,
                 ParamMap& params) {
    // at throws when a schema has no "properties"; object_schema puts them in, so a tool's schema
    // should come from there.
    const Json& properties = schema.at("properties");
    for (const auto& [name, value] : arguments.items()) {
        const std::string key = prefix + name;
        const auto known = properties.find(name);
        // The refusal lists the names that would be taken, so the caller can correct the call.
        // Inside a person it names the full key, such as a.foo, and the person as the owner.
        if (known == properties.end()) {
            std::string names;
            for (const auto& [each, unused] : properties.items()) names.append(names.empty() ? "" : "、").append(each);
            throw BadArguments(joined({"未知参数：", key, "（", owner, " 的参数有 ", names, "）"}));
        }
        // A null counts as not given, but only under a known name: an unknown one has been refused
        // above.
        if (value.is_null()) continue;
        const Json& type = (*known)["type"];
        // For a union type this is an array, which does not equal the string, so such a property
        // goes on to the loop below.
        if (type == "object") {
            if (!value.is_object()) throw BadArguments(joined({"参数 ", key, " 应为对象：", to_json_text(value)}));
            // The person's own schema goes down with the value, and the longer prefix keeps a's
            // and b's fields apart in the one flat map.
            read_object(value, *known, name, key + ".", params);
            continue;
        }
        std::optional<std::string> text;
        std::string wanted;
        // The first type that fits gives the text, yet the loop runs to its end to collect the
        // words for the message: leap = true is answered with 应为整数或字符串. A single type name is
        // wrapped in an array so that both forms take the same path.
        for (const Json& t : type.is_array() ? type : Json::array({type})) {
            const std::string one = t.get<std::string>();
            wanted.append(wanted.empty() ? "" : "或").append(type_word(one));
            if (!text) text = as_type(value, one);
        }
        if (!text) throw BadArguments(joined({"参数 ", key, " 应为", wanted, "：", to_json_text(value)}));
        // The range is tested on the text, after 3.0 has become "3". A value read_integer gives
        // nothing for is refused along with those outside the bounds.
        if (value.is_number() && known->contains("minimum")) {
            const auto n = read_integer(*text, OutOfRange::fail);
            const std::int64_t low = (*known)["minimum"].get<std::int64_t>();
            const std::int64_t high = known->value("maximum", INT64_MAX);
            if (!n || *n < low || *n > high)
                throw BadArguments("参数 " + key +
                                   (high == INT64_MAX
                                        ? " 应不小于 " + std::to_string(low)
                                        : " 应在 " + std::to_string(low) + " 到 " + std::to_string(high) + " 之间") +
                                   "：" + *text);
        }
        // An empty string leaves no entry, the same as an argument left out, so the code that
        // reads the parameter applies its default.
        if (!text->empty()) params[key].push_back(std::move(*text));
    }
}

}  // namespace

ParamMap read_arguments(const Json& arguments, const Tool& tool) {
    ParamMap params;
    if (arguments.is_null()) return params;
    if (!arguments.is_object()) throw BadArguments("工具参数（arguments）应为对象");
    read_object(arguments, tool.input_schema, tool.name, "", params);
    // Runs after read_object, which leaves out nulls and empty strings, so {"q": ""} sent to query
    // is refused with 缺少参数：q. Names are looked up without a prefix and in the tool's own schema
    // only, so a `required` list inside a nested object would need a check of its own.
    if (const auto required = tool.input_schema.find("required"); required != tool.input_schema.end())
        for (const Json& name : *required)
            if (!params.count(name.get<std::string>())) throw BadArguments("缺少参数：" + name.get<std::string>());
    return params;
}

}  // namespace ziwei::app::mcp
