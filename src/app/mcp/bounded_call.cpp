/*
 * Runs a tool call on its own detached thread and waits for it no longer than a bound. A call that
 * overruns is not stopped: it is marked abandoned, counted, and uncounts itself when it ends, and
 * new calls are refused while that count is at its limit.
 */
#include "app/mcp/bounded_call.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace ziwei::app::mcp {

namespace {

std::atomic<int> g_left_running{0};
thread_local std::chrono::steady_clock::time_point g_deadline = std::chrono::steady_clock::time_point::max();

// What the call's thread and the waiting server share; the last of them
// to let go frees it.
struct Shared {
    std::mutex lock;
    std::condition_variable done_changed;
    std::optional<CallOutcome> outcome;
    bool abandoned = false;
};

}  // namespace

int calls_left_running() { return g_left_running.load(); }

std::chrono::steady_clock::time_point call_deadline() { return g_deadline; }

std::optional<CallOutcome> run_bounded(std::function<ToolAnswer()> work, std::chrono::milliseconds bound,
                                       bool& refused) {
    // Tells the two empty results apart: true means the work was not started, false that it ran
    // out of time.
    refused = g_left_running.load() >= MAX_LEFT_RUNNING;
    if (refused) return std::nullopt;
    auto shared = std::make_shared<Shared>();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    try {
        std::thread([shared, work = std::move(work), deadline] {
            // Thread-local, so call_deadline() gives this value to code running on the call's
            // thread and max() elsewhere.
            g_deadline = deadline;
            CallOutcome outcome;
            try {
                outcome = work();
            } catch (const std::exception& e) {
                outcome = std::string(e.what());
            } catch (...) {
                outcome = std::string("调用失败");
            }
            std::lock_guard<std::mutex> hold(shared->lock);
            if (shared->abandoned) {
                --g_left_running;
                return;
            }
            shared->outcome = std::move(outcome);
            shared->done_changed.notify_all();
        }).detach();
    } catch (const std::exception& e) {
        return CallOutcome{std::string("无法开始调用：") + e.what()};
    }
    std::unique_lock<std::mutex> hold(shared->lock);
    // The predicate is tested once more at the timeout, so an outcome stored just in time is still
    // returned.
    if (shared->done_changed.wait_for(hold, bound, [&] { return shared->outcome.has_value(); }))
        return std::move(shared->outcome);
    // Mark and count change under the lock, so the call's thread cannot lower the count before it
    // was raised.
    shared->abandoned = true;
    ++g_left_running;
    return std::nullopt;
}

}  // namespace ziwei::app::mcp
