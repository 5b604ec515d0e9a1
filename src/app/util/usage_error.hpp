// What a program says of a command line it cannot take: the option parser's
// refusal in the programs' own words, naming the option and the value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <CLI/App.hpp>
#include <CLI/Error.hpp>

namespace ziwei::app {

// "无法识别的参数：--colour", "缺少必需的参数：--date", "参数 --port 的值
// 应在 0 到 65535 之间：99999" …; a refusal of a kind not named here keeps the
// parser's own text after "命令行参数有误：".
std::string usage_error_text(const CLI::ParseError& error);

// Reads the command line into `app`: nullopt when the program goes on, else
// its exit status, the help asked for printed (0) or the refusal said on
// standard error as "{program}: …", then the help (2).
std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv, std::string_view program);

}  // namespace ziwei::app
