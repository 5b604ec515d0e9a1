// Replies too large to build whole (the history export, the whole list):
// written out a piece at a time as they are read, in chunks, so that memory
// stays flat whatever their size. They take a worker for as long as the
// client reads, so at most MAX_STREAMED_REPLIES run at once; a route that
// finds none free answers 503 (send_busy).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

namespace ziwei::app {

inline constexpr int MAX_STREAMED_REPLIES = 4;

// Hands the reply's bytes to `put` in order; false from `put` means the
// client is gone (or out of time), and the producer stops and returns false.
using PiecePut = std::function<bool(std::string_view piece)>;
// A piece that sends what has been gathered at once, for a reply whose
// reader waits on each line (a search's progress): put(FLUSH_PIECE).
extern const std::string_view FLUSH_PIECE;
using Producer = std::function<bool(const PiecePut& put)>;

// One of the MAX_STREAMED_REPLIES places, held until the reply is written.
class StreamSlot {
public:
    // A place, or none (false) when every one is taken.
    static StreamSlot take();
    explicit operator bool() const { return held_ != nullptr; }

private:
    std::shared_ptr<void> held_;
    friend void send_streamed(httplib::Response&, StreamSlot, const std::string&, Producer);
};

// Makes `res` a streamed reply of `content_type` whose body `produce`
// writes when the reply goes out, holding `slot` until then. A producer that
// throws cuts the reply short: its head is gone already.
void send_streamed(httplib::Response& res, StreamSlot slot, const std::string& content_type, Producer produce);

// For the server, once the route has answered on this thread: the producer
// of `res` when it is a streamed reply (its pieces gathered into chunks of
// about 64 KiB, its slot held as long as it lives), else nullopt.
std::optional<Producer> take_streamed(const httplib::Response& res);

// 503 {"error": …}: every place for a large reply is taken.
void send_busy(httplib::Response& res);

}  // namespace ziwei::app
