// What a program says of a command line it cannot take: the option parser's
// refusal in the programs' own words, naming the option and the value.
#pragma once

#include <string>

#include <CLI/Error.hpp>

namespace ziwei::app {

// "无法识别的参数：--colour", "缺少必需的参数：--date", "参数 --port 的值
// 应在 0 到 65535 之间：99999" …; a refusal of a kind not named here keeps the
// parser's own text after "命令行参数有误：".
std::string usage_error_text(const CLI::ParseError& error);

}  // namespace ziwei::app
