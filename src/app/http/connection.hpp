// One accepted connection of the local service, as the server reads and
// writes it (wire.hpp). Every read must be done by one deadline, set when the
// connection is taken up: a client that trickles its request a byte at a
// time cannot hold a thread longer than that. The reply has a deadline of
// its own, `reply_time` after its first byte is written, moved on by as much
// again each time another REPLY_STRETCH_BYTES have gone (so that a very large
// export to a client that reads goes out whole): a client that reads slowly,
// or not at all, has its reply cut off there, and the worker is free. Reads are buffered, and the
// connection can tell how many received bytes no read has taken, which is
// how a body longer than its stated length shows. What was read from the
// socket before the connection was handed over comes first, as if it had
// just arrived.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace ziwei::app {

class Connection {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint64_t REPLY_STRETCH_BYTES = 256ull << 20;

    Connection(int fd, Clock::time_point read_deadline, std::chrono::milliseconds reply_time,
               std::string already_read = {});

    // Bytes can be read without waiting.
    bool is_readable() const;
    // -1 when the deadline passes before any byte comes, or on an error; 0 at
    // the end of the stream.
    ssize_t read(char* ptr, std::size_t size);
    // Some of the bytes, as many as went (-1 once the reply's deadline has
    // passed, or on an error).
    ssize_t write(const char* ptr, std::size_t size);
    // All of them; false when they could not all go.
    bool write_all(std::string_view bytes);
    int socket() const { return fd_; }

    // A read ran into the deadline.
    bool timed_out() const { return timed_out_; }
    // A write ran into the reply's deadline.
    bool reply_timed_out() const { return reply_timed_out_; }
    // Bytes received so far, and whether anything was written back.
    std::uint64_t received() const { return received_; }
    bool wrote() const { return wrote_; }
    // Bytes received, or waiting in the socket, that no read has taken yet.
    std::size_t unread() const;

private:
    int fd_;
    Clock::time_point read_deadline_;
    std::chrono::milliseconds reply_time_;
    Clock::time_point reply_deadline_{};  // set at the first write
    std::uint64_t sent_since_stretch_ = 0;
    std::string carried_;  // read before the hand-over, served first
    std::size_t carried_at_ = 0;
    char buffer_[4096];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t received_ = 0;
    bool timed_out_ = false;
    bool writing_ = false;
    bool reply_timed_out_ = false;
    bool wrote_ = false;
};

}  // namespace ziwei::app
