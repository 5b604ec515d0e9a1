#include "app/http/streamed_reply.hpp"

#include <atomic>

#include "app/http/reply.hpp"

namespace ziwei::app {

namespace {

std::atomic<int> streaming{0};

// Pieces are gathered to about this size before they go out: a record at a
// time would be a chunk and a system call for every few kilobytes.
constexpr std::size_t CHUNK_BYTES = 64 * 1024;

// The text FLUSH_PIECE views; never written.
constexpr char FLUSH_MARK[] = "\f";

}  // namespace

// Told apart from other pieces by where it points.
const std::string_view FLUSH_PIECE{FLUSH_MARK};

StreamSlot StreamSlot::take() {
    StreamSlot slot;
    if (streaming.fetch_add(1) >= MAX_STREAMED_REPLIES) {
        streaming.fetch_sub(1);
        return slot;
    }
    static int place;  // what the handle points at; only its release matters
    slot.held_ = std::shared_ptr<void>(&place, [](void*) { streaming.fetch_sub(1); });
    return slot;
}

namespace {

// The streamed reply a route made on this thread (each request has its own).
struct Pending {
    const httplib::Response* res = nullptr;
    Producer produce;
};
thread_local Pending pending;

}  // namespace

void send_streamed(httplib::Response& res, StreamSlot slot, const std::string& content_type, Producer produce) {
    res.body.clear();
    res.set_header("Content-Type", content_type);
    pending.res = &res;
    pending.produce = [held = std::move(slot.held_), produce = std::move(produce)](const PiecePut& put) {
        std::string buffer;
        buffer.reserve(CHUNK_BYTES);
        const auto flush = [&] {
            const bool ok = buffer.empty() || put(buffer);
            buffer.clear();
            return ok;
        };
        try {
            return produce([&](std::string_view piece) {
                       if (piece.data() == FLUSH_PIECE.data()) return flush();
                       buffer += piece;
                       return buffer.size() < CHUNK_BYTES || flush();
                   }) &&
                   flush();
        } catch (const std::exception&) {
            return false;
        }
    };
}

std::optional<Producer> take_streamed(const httplib::Response& res) {
    Pending taken = std::move(pending);
    pending = Pending{};
    // A route that failed after it began one answers with its error instead.
    if (taken.res != &res || !taken.produce || !res.body.empty()) return std::nullopt;
    return std::move(taken.produce);
}

void send_busy(httplib::Response& res) { send_json_error(res, 503, "正在导出或列出全部记录的请求过多，请稍后再试"); }

}  // namespace ziwei::app
