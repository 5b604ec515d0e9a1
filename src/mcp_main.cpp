// `ziwei-mcp`: the program's engine and history for an AI assistant, as a
// Model Context Protocol server over standard input and output (a JSON-RPC
// message a line). It reads the data folder the program uses, opens the
// history read-only unless --allow-write, and makes no network connection.
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <CLI/CLI.hpp>

#include "app/batch/line_input.hpp"
#include "app/batch/result_output.hpp"
#include "app/mcp/bounded_call.hpp"
#include "app/mcp/mcp_session.hpp"
#include "app/platform/paths.hpp"
#include "app/store/store.hpp"
#include "app/util/usage_error.hpp"

namespace {

// The longest line read: a request is small, a longer line is no request.
constexpr std::size_t MAX_LINE_BYTES = 1 << 20;

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): what is not caught here (no memory) ends the program, as it should
int main(int argc, char** argv) {
    using namespace ziwei::app;
    keep_new_files_private();
    // A client gone away shows as a failed write, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    CLI::App app{"紫微斗数 MCP 服务：经标准输入输出（每行一条 JSON-RPC 消息）为 AI 助手起盘、排运限、查历史记录",
                 "ziwei-mcp"};
    mcp::SessionOptions options;
    options.version = ZIWEI_VERSION;
    unsigned timeout = 10;
    std::size_t max_bytes = options.max_answer_bytes;
    app.add_flag("--allow-write", options.allow_write, "提供 history_save，可保存到历史记录（默认只读打开历史记录）");
    app.add_option("--timeout", timeout, "每次工具调用最多等待的秒数（默认 10）")->check(CLI::Range(1u, 3600u));
    app.add_option("--max-answer-bytes", max_bytes, "每个工具回答的最大字节数（默认 4194304）")
        ->check(CLI::Range(std::size_t{1024}, std::size_t{1} << 30));
    if (const std::optional<int> status = parse_command_line(app, argc, argv, "ziwei-mcp")) return *status;
    options.call_bound = std::chrono::seconds{timeout};
    options.max_answer_bytes = max_bytes;
    if (!options.allow_write) store::use_read_only();

    mcp::Session session(options);
    batch::ResultOutput output(stdout);
    batch::LineInput input(0, [&output] { output.flush(); });
    std::string_view line;
    while (!output.failed() && input.next_line(line)) {
        const std::optional<std::string> reply = line.size() > MAX_LINE_BYTES
                                                     ? mcp::Session::line_too_long(MAX_LINE_BYTES)
                                                     : session.answer(line);
        if (!reply) continue;
        output.write(*reply);
        output.write("\n");
        output.flush();
    }
    const int status = input.finish(output.finish());
    // A call cut at its bound may still be running on its thread: end
    // without waiting for it (it holds nothing that needs closing).
    if (mcp::calls_left_running() > 0) std::_Exit(status);
    return status;
}
