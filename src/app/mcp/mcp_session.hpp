// The Model Context Protocol over JSON-RPC 2.0, a message a line: what the
// server answers to each line its client sends. It knows the protocol's
// methods (initialize, ping, tools/list, tools/call), answers every request
// (an error as JSON-RPC defines them: -32700 for a line that is not JSON,
// -32600 for one that is no request, -32601 for an unknown method, -32602
// for bad parameters) and never a notification. A tool that cannot answer
// its arguments' values answers a tool error (isError) with the program's
// message; a call past its bound in time or in size is cut the same way.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/mcp/mcp_tools.hpp"

namespace ziwei::app::mcp {

// The protocol versions this server speaks, newest first: an initialize
// asking for one of them gets it, any other the newest.
inline constexpr std::array<std::string_view, 5> PROTOCOL_VERSIONS = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                                      "2024-11-05", "2024-10-07"};

// JSON-RPC 2.0's error codes.
inline constexpr int PARSE_ERROR = -32700;
inline constexpr int INVALID_REQUEST = -32600;
inline constexpr int METHOD_NOT_FOUND = -32601;
inline constexpr int INVALID_PARAMS = -32602;

struct SessionOptions {
    bool allow_write = false;                // offer history_save
    std::chrono::seconds call_bound{10};     // the longest a tool call is waited for
    std::size_t max_answer_bytes = 4 << 20;  // the largest tool result, as JSON text
    std::string version;                     // the program's, for serverInfo
};

class Session {
public:
    explicit Session(SessionOptions options);

    // The reply to one line (without its line end), as one line of JSON
    // without a line end; nullopt when nothing is to be answered (a
    // notification, a response, a blank line).
    std::optional<std::string> answer(std::string_view line);

    // The reply to a line longer than the reader takes, which it dropped.
    static std::string line_too_long(std::size_t limit);

private:
    SessionOptions options_;
    std::vector<const Tool*> offered_;
};

}  // namespace ziwei::app::mcp
