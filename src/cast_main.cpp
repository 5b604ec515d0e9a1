// `ziwei-cast`: casts charts on the command line with the parameters of the
// chart route (the casting rules as --year-boundary, --midnight-rule,
// --leap-rule, --sihua and --solar-date), printing the text drawing or the chart document; with --at
// DATE or --flying, the time layers or the palaces' flights as well (under
// the drawing, or instead of the document as the route's reply); with
// --extras, the palaces' four rings and the centre facts (under the
// drawing, or as the extras route's reply, the year's rings too with --at);
// with --layer decade|year, the text the page copies (the chart, that layer
// at --at, the rings and centre facts: the text route's bytes); with
// --batch, one JSON object of parameters per input line and one output
// line (the document, or {"error": message}) per input line, in order,
// cast on every processor (--jobs) with a progress line on standard error
// when asked or watched (--progress); with --pair, two births read together
// (合盘: the pair route's reply or its text), given as --a-… and --b-…
// options or as two JSON objects of parameters on standard input; with
// --query, the answer of a chart query ({"match", "evidence"}), its exit
// status telling match (0) from none (1) and a refusal (2); with --find,
// the birth moments whose chart the query is true of, as JSON lines; with
// --patterns, the 格局 that form (the patterns route's reply); with
// --chains, the 四化 chains (the chains route's reply).
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "app/batch/batch_scheduler.hpp"
#include "app/batch/result_output.hpp"
#include "app/doc/batch.hpp"
#include "app/doc/birth_find.hpp"
#include "app/doc/chain_document.hpp"
#include "app/doc/chart_text.hpp"
#include "app/doc/document.hpp"
#include "app/doc/extras_document.hpp"
#include "app/doc/layer_document.hpp"
#include "app/doc/pair_document.hpp"
#include "app/doc/pattern_document.hpp"
#include "app/doc/query_answer.hpp"
#include "app/util/chinese_script.hpp"
#include "app/util/json.hpp"
#include "app/util/params.hpp"
#include "app/util/text.hpp"
#include "app/util/usage_error.hpp"
#include "core/chart.hpp"
#include "core/extras.hpp"
#include "core/feixing.hpp"
#include "core/render.hpp"
#include "core/render_layers.hpp"
#include "core/rules.hpp"
#include "core/yunxian.hpp"

using ziwei::app::ParamMap;
using ziwei::app::batch::BatchOptions;
using Output = ziwei::app::batch::ResultOutput;

namespace {

// A rule's values for its option's help, from the rule's own table:
// "lunar_newyear（正月初一，默认）或 lichun（立春）", the last joined by "或 "
// unless `more` follows them.
template <class Rule>
std::string rule_choices_help(bool more = false) {
    const auto& choices = ziwei::core::RuleTable<Rule>::choices;
    std::string out;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i) out += i + 1 == choices.size() && !more ? "或 " : "、";
        out.append(choices[i].value).append("（").append(choices[i].label).append(i ? "）" : "，默认）");
    }
    return out;
}

// "hengyao、full 或 five": the values alone.
template <class Rule>
std::string rule_values_help() {
    const auto& choices = ziwei::core::RuleTable<Rule>::choices;
    std::string out;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i) out += i + 1 == choices.size() ? " 或 " : "、";
        out.append(choices[i].value);
    }
    return out;
}

// "年界：" and the choices.
template <class Rule>
std::string rule_help() {
    return std::string(ziwei::core::RuleTable<Rule>::label) + "：" + rule_choices_help<Rule>();
}

[[noreturn]] void refuse_value(const std::string& label, const std::string& key) {
    throw ziwei::Error(label + "的参数 " + key + " 应为文字或数字");
}

// The two persons of --pair from standard input: two JSON objects of
// parameters, taken as the batch takes a line's (strings as they are,
// numbers and booleans as their JSON text, null as absent), as "a."- and
// "b."-prefixed parameters.
ParamMap pair_params_from_stdin() {
    ParamMap params;
    for (int who = 0; who < 2; ++who) {
        const std::string label(ziwei::app::PAIR_LABELS[who]);
        nlohmann::json object;
        try {
            std::cin >> object;
        } catch (const nlohmann::json::exception&) {
            throw ziwei::Error("标准输入应为两个 JSON 对象（甲、乙的出生资料），" + label + "的读不出");
        }
        if (!object.is_object()) throw ziwei::Error("标准输入的" + label + "的出生资料应为 JSON 对象");
        const std::string prefix = std::string(ziwei::app::PAIR_PREFIXES[who]) + ".";
        for (const auto& [key, value] : object.items()) {
            if (value.is_null()) continue;
            if (!value.is_string() && !value.is_number() && !value.is_boolean()) refuse_value(label, key);
            std::string text = value.is_string() ? value.get<std::string>() : value.dump();
            if (!text.empty())
                params[prefix + ziwei::app::to_valid_utf8(key)].push_back(ziwei::app::to_valid_utf8(text));
        }
    }
    return params;
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): what is not caught here (no memory) ends the program, as it should
int main(int argc, char** argv) {
    ::umask(077);  // whatever this program may ever create is the user's alone
    CLI::App app{"紫微斗数命令行起盘", "ziwei-cast"};
    struct Option {
        const char* name;
        std::string help;
        std::string value;
    };
    using namespace ziwei::core;
    std::vector<Option> options = {
        {"date", "出生日期 年-月-日（默认 2000-01-01）", {}},
        {"time", "出生时间 时:分（默认 12:00）", {}},
        {"shichen",
         "只知时辰时代替 --time：早子 丑 寅 卯 辰 巳 午 未 申 酉 戌 亥 晚子；按该时辰正中起盘，不作真太阳时校正",
         {}},
        {"calendar", "solar 或 lunar（默认 solar）", {}},
        {"leap", "1 表示农历闰月", {}},
        {"gender", "male 或 female（默认 male）", {}},
        {"name", "姓名", {}},
        {"city", "出生城市", {}},
        {"longitude", "出生地东经度数（默认 120）", {}},
        {"tz",
         "出生地时区（IANA 名，如 Asia/Shanghai、America/Vancouver）；给出时按该时区当日的钟点与夏令时读出生时间",
         {}},
        {"bright", "亮度显示流派 " + rule_values_help<BrightnessDisplay>(), {}},
        {"year_boundary", rule_help<YearBoundary>(), {}},
        {"midnight_rule", rule_help<MidnightRule>(), {}},
        {"leap_rule", rule_help<LeapMonthRule>(), {}},
        {"sihua",
         "四化表：" + rule_choices_help<SihuaKind>(true) + "或自定义，如 庚:太阳,武曲,天同,太阴;戊:贪狼,太阴,右弼,天机",
         {}},
        {"solar_date", rule_help<SolarDate>(), {}},
        {"star_rules", rule_help<StarRules>(), {}},
        {"pan", rule_help<Pan>(), {}},
        {"age_rule", rule_help<AgeRule>(), {}},
        {"layer_year_boundary",
         std::string(RuleTable<LayerYearBoundary>::label) +
             "：lunar_newyear（正月初一）或 lichun（立春）；默认同 --year-boundary",
         {}},
        {"kuiyue", rule_help<Kuiyue>(), {}},
        {"dst",
         "不给 --tz 而出生时间落在中国夏令时（1986–1991 年夏季）内时必须选择：summer（钟表为夏令时，UTC+9）或 "
         "standard（按标准时间，UTC+8）",
         {}},
    };
    // A parameter's option is its name with "-" for "_" (--year-boundary);
    // under --pair, each person's is prefixed (--a-date, --b-year-boundary).
    const auto flag_of = [](const char* name) {
        std::string flag = name;
        for (char& c : flag)
            if (c == '_') c = '-';
        return flag;
    };
    for (auto& o : options) app.add_option("--" + flag_of(o.name), o.value, o.help);
    std::array<std::vector<std::string>, 2> pair_values;
    for (std::size_t who = 0; who < 2; ++who) {
        pair_values[who].resize(options.size());
        const std::string prefix(ziwei::app::PAIR_PREFIXES[who]);
        const std::string label(ziwei::app::PAIR_LABELS[who]);
        for (std::size_t i = 0; i < options.size(); ++i)
            app.add_option("--" + prefix + "-" + flag_of(options[i].name), pair_values[who][i],
                           "合盘" + label + "：" + options[i].help)
                ->group("合盘");
    }
    std::string format = "text";
    app.add_option("--format", format, "输出 text（文字盘）或 json（命盘文档）")
        ->check(CLI::IsMember({"text", "json"}));
    std::string lang = "zh-Hans";
    app.add_option("--lang", lang, "文字盘与错误信息用的文字：zh-Hans（简体，默认）或 zh-Hant（繁體）；JSON 文档不变")
        ->check(CLI::IsMember({"zh-Hans", "zh-Hant"}));
    std::string at;
    auto* at_option = app.add_option(
        "--at", at,
        "运限日期 年-月-日，或加时刻 年-月-日T时:分：大限、小限、流年、斗君、流月、流日（有时刻时另有流时）");
    bool flying = false;
    auto* flying_option = app.add_flag("--flying", flying, "飞星四化：各宫宫干的禄权科忌飞入之宫")->excludes(at_option);
    bool extras = false;
    auto* extras_option =
        app.add_flag(
               "--extras", extras,
               "长生、博士、岁前、将前四环，命主、身主、来因宫、八字与借对宫星；与 --at 同用时另列该年的岁前、将前")
            ->excludes(flying_option);
    std::string layer;
    auto* layer_option =
        app.add_option(
               "--layer", layer,
               "打印页面“复制文本”的文字：命盘、该时间层次（decade 大限或 year 流年，日期见 --at）、四环与中宫资料")
            ->check(CLI::IsMember({"decade", "year"}))
            ->excludes(flying_option);
    std::string query;
    auto* query_option = app.add_option("--query", query,
                                        "问命盘：如 \"命宫 有 紫微,天府\"；输出 {\"match\": …, \"evidence\": […]}，"
                                        "符合时退出码 0，不符合 1，查询或出生资料有误 2；用到大限、流年等时须给 --at")
                             ->excludes(flying_option);
    bool patterns = false;
    app.add_flag("--patterns", patterns,
                 "格局：成立的格局与其变体、所论之宫、是否破格及其依据；与 --at 同用时另列该大限、流年的格局；"
                 "与 --layer 同用时在“复制文本”的文字后加格局一节")
        ->excludes(flying_option)
        ->excludes(extras_option)
        ->excludes(query_option);
    bool chains = false;
    app.add_flag("--chains", chains,
                 "四化链：各宫宫干禄权科忌所入之宫、化忌入冲、自化、禄随忌走；与 --at 同用时另列大限、流年及忌叠、"
                 "大限忌冲本命禄")
        ->excludes(flying_option)
        ->excludes(extras_option)
        ->excludes(layer_option)
        ->excludes(query_option)
        ->excludes("--patterns");
    bool borrow = false;
    app.add_flag("--borrow", borrow, "查询时空宫借对宫主星（有、有一、无）")->needs(query_option);
    bool find = false;
    std::string from, to, pillars;
    auto* find_option = app.add_flag(
                               "--find", find,
                               "定盘：在 --from 至 --to（或已知的 --date）的每个时辰（按时辰正中；给 --longitude "
                               "时该时刻为当地北京时间钟点，校正为真太阳时），"
                               "--gender 之一或两者（默认两者），找 --query 为真的命盘，每行输出一个 {\"match\": …}，"
                               "末行 {\"end\": …}；最多 " +
                                   std::to_string(ziwei::app::FIND_CAP) + " 个")
                            ->needs(query_option);
    app.add_option("--pillars", pillars, "定盘时已知的四柱，如 \"庚午 辛巳 丁丑 ?\"（不知的一柱写 ?）")
        ->needs(find_option);
    bool batch = false;
    auto* batch_option = app.add_flag("--batch", batch,
                                      "每行读入一个参数 JSON 对象，每行输出一个文档或 {\"error\": …}");
    BatchOptions batch_options;
    batch_options.jobs = ziwei::app::batch::processor_count();
    app.add_option("--jobs", batch_options.jobs, "批量起盘所用线程数（默认为处理器数；1 为单线程），输出顺序与输入一致")
        ->check(CLI::Range(1u, 1024u))
        ->needs(batch_option);
    app.add_flag_callback(
           "--progress", [&batch_options] { batch_options.progress = true; },
           "在标准错误上显示批量进度（已完成行数、每秒行数、错误数，输入为文件时另有百分比与剩余时间），结束时另写一行"
           "汇总；标准错误为终端时默认显示进度")
        ->needs(batch_option);
    app.add_flag_callback(
           "--no-progress", [&batch_options] { batch_options.progress = false; }, "不显示批量进度")
        ->needs(batch_option);
    bool pair = false;
    app.add_flag("--pair", pair,
                 "合盘：两人的出生资料用 --a-… 与 --b-… 给出（都不给时从标准输入读两个参数 JSON 对象），输出合盘的"
                 "叠盘、四化互飞、生年禄忌相见与流年对照")
        ->excludes(at_option)
        ->excludes(flying_option)
        ->excludes(extras_option)
        ->excludes(layer_option)
        ->excludes(batch_option)
        ->excludes(query_option);
    // --from and --to bound both searches: the dates of --find, the years of --pair.
    app.add_option("--from", from, "定盘的起始日期（公历 年-月-日）；合盘时为流年对照的起始年份（默认今年）");
    app.add_option("--to", to,
                   "定盘的结束日期（公历 年-月-日，含）；合盘时为流年对照的结束年份（默认起始年份后第九年）");
    if (const std::optional<int> status = ziwei::app::parse_command_line(app, argc, argv, "ziwei-cast")) return *status;
    if ((!from.empty() || !to.empty()) && !find && !pair) {
        std::cerr << "ziwei-cast: 参数 " << (from.empty() ? "--to" : "--from") << " 须与 --find 或 --pair 一起给出\n";
        return 2;
    }

    if (batch) return ziwei::app::batch::run_batch(batch_options, ziwei::app::batch_line);

    ParamMap params;
    for (const auto& o : options)
        if (!o.value.empty()) params[o.name].push_back(ziwei::app::to_valid_utf8(o.value));
    if (!at.empty()) params["at"].push_back(ziwei::app::to_valid_utf8(at));
    const auto script = ziwei::app::script_of_lang(lang).value_or(ziwei::app::Script::simplified);
    if (find) {
        // The search's own parameters beside the birth's: --date is a known
        // date, --shichen a known 时辰, --gender may be both (the default).
        ParamMap find_params = params;
        if (!from.empty()) find_params["from"].push_back(ziwei::app::to_valid_utf8(from));
        if (!to.empty()) find_params["to"].push_back(ziwei::app::to_valid_utf8(to));
        if (!pillars.empty()) find_params["pillars"].push_back(ziwei::app::to_valid_utf8(pillars));
        find_params["q"].push_back(ziwei::app::to_valid_utf8(query));
        if (borrow) find_params["borrow"].push_back("1");
        try {
            const ziwei::app::FindSpec spec = ziwei::app::read_find_params(find_params);
            Output output;
            const ziwei::app::FindSummary summary = ziwei::app::find_births(
                spec, ziwei::app::batch::processor_count(),
                [&](std::string_view match) {
                    output.write("{\"match\": " + std::string(match) + "}\n");
                    return true;
                },
                [](const ziwei::app::FindProgress&) { return true; });
            output.write(ziwei::app::find_end_line(summary, spec.cap) + "\n");
            const int status = output.finish();
            return status != 0 ? status : summary.progress.found > 0 ? 0 : 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", ziwei::app::message_for_script(e.what(), script).c_str());
            return 2;
        }
    }
    if ((patterns && layer.empty()) || chains) {
        try {
            Output output;
            output.write((patterns ? ziwei::app::patterns_reply_from_params(params)
                                   : ziwei::app::chains_reply_from_params(params)) +
                         "\n");
            return output.finish();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", ziwei::app::message_for_script(e.what(), script).c_str());
            return 2;
        }
    }
    if (!query.empty()) {
        // Exit 0 on a match and 1 on none, so a shell can test the answer; 2 when there is none to give.
        params["q"].push_back(ziwei::app::to_valid_utf8(query));
        if (borrow) params["borrow"].push_back("1");
        try {
            bool match = false;
            std::string out = ziwei::app::query_reply_from_params(params, &match);
            out.push_back('\n');
            Output output;
            output.write(out);
            const int status = output.finish();
            return status != 0 ? status : match ? 0 : 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", ziwei::app::message_for_script(e.what(), script).c_str());
            return 2;
        }
    }
    // Text for the reader's script; the name stays as it was typed.
    const auto for_reader = [&](const std::string& text) {
        return ziwei::app::for_script(text, script, {ziwei::app::pick(params, "name")});
    };
    try {
        std::string out;
        if (pair) {
            ParamMap pair_params;
            for (std::size_t who = 0; who < 2; ++who)
                for (std::size_t i = 0; i < options.size(); ++i)
                    if (!pair_values[who][i].empty())
                        pair_params[std::string(ziwei::app::PAIR_PREFIXES[who]) + "." + options[i].name].push_back(
                            ziwei::app::to_valid_utf8(pair_values[who][i]));
            if (pair_params.empty()) pair_params = pair_params_from_stdin();
            if (!from.empty()) pair_params["from"].push_back(ziwei::app::to_valid_utf8(from));
            if (!to.empty()) pair_params["to"].push_back(ziwei::app::to_valid_utf8(to));
            Output output;
            if (format == "json") {
                output.write(ziwei::app::to_json_text(ziwei::app::pair_from_params(pair_params)) + "\n");
            } else {
                output.write(ziwei::app::for_script(
                    ziwei::app::pair_text_from_params(pair_params), script,
                    {ziwei::app::pick(pair_params, "a.name"), ziwei::app::pick(pair_params, "b.name")}));
            }
            return output.finish();
        }
        if (!layer.empty() && format == "text") {
            // The page's text: the same function as the text route, line feed included.
            params["layer"].push_back(layer);
            if (patterns) params["patterns"].push_back("1");
            Output output;
            output.write(for_reader(ziwei::app::chart_text_from_params(params)));
            return output.finish();
        }
        if (format == "json") {
            if (extras) out = ziwei::app::to_json_text(ziwei::app::extras_from_params(params));
            else if (!at.empty()) out = ziwei::app::to_json_text(ziwei::app::luck_from_params(params));
            else if (flying) out = ziwei::app::to_json_text(ziwei::app::flying_from_params(params));
            else out = ziwei::app::document_text_from_params(params);
        } else {
            auto req = ziwei::app::read_chart_params(params);
            const auto chart = ziwei::core::build_chart(req.input);
            out = ziwei::core::render_text(chart);
            if (!at.empty()) {
                const auto moment = ziwei::app::read_at_moment(params);
                out += "\n\n" +
                       ziwei::core::render_yunxian_text(ziwei::core::yunxian(chart, moment.date, moment.clock));
            }
            if (flying) out += "\n\n" + ziwei::core::render_feixing_text(ziwei::core::feixing(chart));
            if (extras) {
                std::optional<int> year_branch;
                if (!at.empty())
                    year_branch = ziwei::core::yunxian(chart, ziwei::app::read_at_moment(params).date).year_ganzhi % 12;
                out += "\n\n" + ziwei::core::render_extras_text(chart, ziwei::core::chart_extras(chart, year_branch));
            }
        }
        if (format == "text") out = for_reader(out);
        out.push_back('\n');
        Output output;
        output.write(out);
        return output.finish();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", ziwei::app::message_for_script(e.what(), script).c_str());
        return 1;
    }
}
