// A tool call bounded in time: it runs on a thread of its own while the
// server waits at most the bound for it. A call past its bound is answered
// as cut and left to finish on its thread (a cast or a store operation
// cannot be stopped halfway; a store operation ends within SQLite's busy
// timeout), its result dropped. Only a few may be left running at once, so
// a store that stays locked cannot pile threads up.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/mcp/mcp_tools.hpp"

namespace ziwei::app::mcp {

// How many calls past their bound may still be running before a new call is
// refused.
inline constexpr int MAX_LEFT_RUNNING = 4;

// A tool's answer, or the message of its failure.
using CallOutcome = std::variant<ToolAnswer, std::string>;

// `work`'s outcome when it ends within `bound`; nullopt when it did not (or
// when MAX_LEFT_RUNNING calls are still running past their bound, in which
// case `work` is not started and `refused` is set). Never throws.
std::optional<CallOutcome> run_bounded(std::function<ToolAnswer()> work, std::chrono::milliseconds bound,
                                       bool& refused);

// Calls past their bound that are still running.
int calls_left_running();

// When the bounded call running on this thread is cut: a long search stops
// itself a little before and answers what it found. The far future on a
// thread that is not a bounded call's.
std::chrono::steady_clock::time_point call_deadline();

}  // namespace ziwei::app::mcp
