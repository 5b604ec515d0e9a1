// Cost of one chart as `ziwei-cast --batch` pays it: reading the parameter
// line, casting, building the document and writing its JSON text.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/doc/batch.hpp"
#include "app/doc/document.hpp"
#include "app/http/http_parse.hpp"
#include "app/util/json.hpp"

namespace {

using Json = nlohmann::ordered_json;

// A spread of inputs: both calendars, all hours, both genders, leap months.
std::vector<std::string> batch_lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < 64; ++i) {
        int year = 1930 + (i * 7) % 90, month = 1 + i % 12, day = 1 + (i * 5) % 28;
        Json p = {{"date", std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day)},
                  {"time", std::to_string(i % 24) + ":" + std::to_string((i * 13) % 60)},
                  {"gender", i % 2 ? "female" : "male"},
                  {"longitude", 90.0 + i % 40},
                  {"bright", i % 3 == 0 ? "full" : "hengyao"}};
        if (i % 5 == 0) p["calendar"] = "lunar";
        lines.push_back(ziwei::app::to_json_text(p));
    }
    lines.push_back(R"({"calendar": "lunar", "date": "2020-4-10", "leap": "1"})");
    return lines;
}

ziwei::app::ParamMap params_of(const std::string& line) {
    Json in = Json::parse(line);
    ziwei::app::ParamMap params;
    for (auto it = in.begin(); it != in.end(); ++it)
        params[it.key()].push_back(it->is_string() ? it->get<std::string>() : ziwei::app::to_json_text(*it));
    return params;
}

// One batch line after another through the batch's own reader, cast into
// its document.
void run_lines(benchmark::State& state, const std::vector<std::string>& lines) {
    std::size_t i = 0, bytes = 0;
    const std::function<void(std::string_view)> out = [&bytes](std::string_view text) {
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    };
    for (auto _ : state) ziwei::app::batch_line(lines[i++ % lines.size()], out);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_BatchLine(benchmark::State& state) { run_lines(state, batch_lines()); }
BENCHMARK(BM_BatchLine);

// The same lines cast under casting rules that are not the defaults: the 立春
// year boundary, the next day's 子 hour, leap months split at the 15th, the
// true solar date, and a transformation table other than the default (the
// 中州 table and a custom one in turn).
std::vector<std::string> lines_with_rules() {
    std::vector<std::string> lines;
    int i = 0;
    for (const std::string& line : batch_lines()) {
        Json p = Json::parse(line);
        p["year_boundary"] = "lichun";
        p["midnight_rule"] = "zi_chu";
        p["leap_rule"] = "split";
        p["solar_date"] = "true_solar";
        p["sihua"] = i++ % 2 ? "zhongzhou" : "庚:太阳,武曲,天同,太阴;戊:贪狼,太阴,太阳,天机";
        lines.push_back(ziwei::app::to_json_text(p));
    }
    return lines;
}

void BM_BatchLineWithRules(benchmark::State& state) { run_lines(state, lines_with_rules()); }
BENCHMARK(BM_BatchLineWithRules);

// The same lines under the later five rules, each alone (arguments 1 to 5:
// the 中州 star set, the 地盘 and 人盘 in turn, the age from the birthday,
// the layers' 立春, 庚's 魁钺 with 辛) or all five at once (argument 0),
// to set beside BM_BatchLine.
std::vector<std::string> lines_with_later_rules(int which) {
    std::vector<std::string> lines;
    int i = 0;
    for (const std::string& line : batch_lines()) {
        Json p = Json::parse(line);
        if (which == 0 || which == 1) p["star_rules"] = "zhongzhou";
        if (which == 0 || which == 2) p["pan"] = i % 2 ? "di" : "ren";
        if (which == 0 || which == 3) p["age_rule"] = "birthday";
        if (which == 0 || which == 4) p["layer_year_boundary"] = "lichun";
        if (which == 0 || which == 5) p["kuiyue"] = "ma_hu";
        ++i;
        lines.push_back(ziwei::app::to_json_text(p));
    }
    return lines;
}

void BM_BatchLineWithLaterRules(benchmark::State& state) {
    run_lines(state, lines_with_later_rules(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_BatchLineWithLaterRules)->DenseRange(0, 5);

void BM_BuildFromParams(benchmark::State& state) {
    auto lines = batch_lines();
    std::vector<ziwei::app::ParamMap> params;
    for (const auto& l : lines) params.push_back(params_of(l));
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ziwei::app::build_from_params(params[i++ % params.size()]));
}
BENCHMARK(BM_BuildFromParams);

void BM_DocumentTextFromParams(benchmark::State& state) {
    auto lines = batch_lines();
    std::vector<ziwei::app::ParamMap> params;
    for (const auto& l : lines) params.push_back(params_of(l));
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ziwei::app::document_text_from_params(params[i++ % params.size()]));
}
BENCHMARK(BM_DocumentTextFromParams);

void BM_DocumentTextFromParamsWithRules(benchmark::State& state) {
    auto lines = lines_with_rules();
    std::vector<ziwei::app::ParamMap> params;
    for (const auto& l : lines) params.push_back(params_of(l));
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ziwei::app::document_text_from_params(params[i++ % params.size()]));
}
BENCHMARK(BM_DocumentTextFromParamsWithRules);

void BM_DocumentToJsonText(benchmark::State& state) {
    Json doc = ziwei::app::build_from_params({});
    for (auto _ : state) benchmark::DoNotOptimize(ziwei::app::to_json_text(doc));
}
BENCHMARK(BM_DocumentToJsonText);

void BM_ParseQuery(benchmark::State& state) {
    const std::string q = "date=1990-8-16&time=8%3A30&gender=female&name=%E5%BC%A0%E4%B8%89&city=a+b&longitude=116.4";
    for (auto _ : state) benchmark::DoNotOptimize(ziwei::app::parse_query(q));
}
BENCHMARK(BM_ParseQuery);

}  // namespace

BENCHMARK_MAIN();
