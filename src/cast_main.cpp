// `ziwei-cast`: casts charts on the command line with the parameters of the
// chart route, printing the text drawing or the chart document; with --at
// DATE or --flying, the time layers or the palaces' flights as well (under
// the drawing, or instead of the document as the route's reply); with
// --batch, one JSON object of parameters per input line and one output line
// (the document, or {"error": message}) per input line, in order.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/doc/batch.hpp"
#include "app/doc/document.hpp"
#include "app/doc/layer_document.hpp"
#include "app/util/json.hpp"
#include "app/util/params.hpp"
#include "app/util/text.hpp"
#include "core/chart.hpp"
#include "core/feixing.hpp"
#include "core/render.hpp"
#include "core/render_layers.hpp"
#include "core/yunxian.hpp"

namespace {

using ziwei::app::ParamMap;

int run_batch() {
    std::ios::sync_with_stdio(false);
    // Documents are ~9 KB each: a large buffer turns them into few writes.
    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    std::string line;
    const auto write_line = [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    };
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ziwei::app::batch_line(line, write_line);
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"紫微斗数命令行起盘", "ziwei-cast"};
    struct Option {
        const char* name;
        const char* help;
        std::string value;
    };
    std::vector<Option> options = {
        {"date", "出生日期 年-月-日（默认 2000-01-01）", {}},
        {"time", "出生时间 时:分（默认 12:00）", {}},
        {"calendar", "solar 或 lunar（默认 solar）", {}},
        {"leap", "1 表示农历闰月", {}},
        {"gender", "male 或 female（默认 male）", {}},
        {"name", "姓名", {}},
        {"city", "出生城市", {}},
        {"longitude", "出生地东经度数（默认 120）", {}},
        {"tz", "出生地时区（IANA 名，如 Asia/Shanghai、America/Vancouver）；给出时按该时区当日的钟点与夏令时读出生时间", {}},
        {"bright", "亮度显示流派 hengyao、full 或 five", {}},
    };
    for (auto& o : options) app.add_option(std::string("--") + o.name, o.value, o.help);
    std::string format = "text";
    app.add_option("--format", format, "输出 text（文字盘）或 json（命盘文档）")
        ->check(CLI::IsMember({"text", "json"}));
    std::string at;
    auto* at_option = app.add_option("--at", at, "运限日期 年-月-日：大限、小限、流年");
    bool flying = false;
    app.add_flag("--flying", flying, "飞星四化：各宫宫干的禄权科忌飞入之宫")->excludes(at_option);
    bool batch = false;
    app.add_flag("--batch", batch, "每行读入一个参数 JSON 对象，每行输出一个文档或 {\"error\": …}");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "ziwei-cast: " << e.what() << "\n\n" << app.help();
        return 2;
    }

    if (batch) return run_batch();

    ParamMap params;
    for (const auto& o : options)
        if (!o.value.empty()) params[o.name].push_back(ziwei::app::to_valid_utf8(o.value));
    if (!at.empty()) params["at"].push_back(ziwei::app::to_valid_utf8(at));
    try {
        std::string out;
        if (format == "json") {
            if (!at.empty()) out = ziwei::app::to_json_text(ziwei::app::luck_from_params(params));
            else if (flying) out = ziwei::app::to_json_text(ziwei::app::flying_from_params(params));
            else out = ziwei::app::document_text_from_params(params);
        } else {
            auto req = ziwei::app::read_chart_params(params);
            const auto chart = ziwei::core::build_chart(req.input);
            out = ziwei::core::render_text(chart);
            if (!at.empty())
                out += "\n\n" + ziwei::core::render_yunxian_text(
                                     ziwei::core::yunxian(chart, ziwei::app::read_at_param(params)));
            if (flying) out += "\n\n" + ziwei::core::render_feixing_text(ziwei::core::feixing(chart));
        }
        out.push_back('\n');
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
