#include "app/http/connection.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace ziwei::app {

namespace {

// Waits until `fd` is ready for `events` or `until` passes. True when ready.
bool wait_for(int fd, short events, Connection::Clock::time_point until) {
    for (;;) {
        // Rounding up keeps a last fraction of a millisecond from counting as no time: with 0.3 ms
        // left this polls for 1 ms instead of giving up early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Connection::Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        // The cap keeps the value within an int. A poll that ends without an event goes round
        // again, so a wait of 150 s takes polls of 60, 60 and 30 s.
        int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        // An error or a hang-up on the socket counts as ready too; the recv or send that follows
        // reports it.
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

}  // namespace

Connection::Connection(int fd, Clock::time_point read_deadline, std::chrono::milliseconds reply_time,
                       std::string already_read)
    : fd_(fd),
      read_deadline_(read_deadline),
      reply_time_(reply_time),
      carried_(std::move(already_read)),
      received_(carried_.size()) {}

bool Connection::is_readable() const {
    if (carried_at_ < carried_.size() || begin_ < end_) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

ssize_t Connection::read(char* ptr, std::size_t size) {
    if (size == 0) return 0;
    // Served without a look at the deadline. One call never mixes sources: with 10 carried bytes
    // left, a read of 100 returns 10.
    if (carried_at_ < carried_.size()) {
        const std::size_t n = std::min(size, carried_.size() - carried_at_);
        std::memcpy(ptr, carried_.data() + carried_at_, n);
        carried_at_ += n;
        return static_cast<ssize_t>(n);
    }
    if (begin_ == end_) {
        if (!wait_for(fd_, POLLIN, read_deadline_)) {
            // wait_for also returns false when poll fails; the clock tells a passed deadline from
            // an error.
            timed_out_ = Clock::now() >= read_deadline_;
            return -1;
        }
        // A large read goes straight to the caller; small ones (a reader that
        // reads the head a byte at a time) are served from the buffer.
        const bool direct = size >= sizeof buffer_;
        ssize_t n;
        do n = ::recv(fd_, direct ? ptr : buffer_, direct ? size : sizeof buffer_, 0);
        while (n < 0 && errno == EINTR);
        if (n <= 0) return n;
        received_ += static_cast<std::uint64_t>(n);
        if (direct) return n;
        // Reached only with the buffer used up, so starting again at 0 overwrites nothing unread.
        begin_ = 0;
        end_ = static_cast<std::size_t>(n);
    }
    const std::size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t Connection::write(const char* ptr, std::size_t size) {
    if (!writing_) {
        writing_ = true;
        reply_deadline_ = Clock::now() + reply_time_;
    }
    // Never a blocking send: one that waits for a client that reads nothing
    // would wait for ever. What fits goes; the rest waits for room, up to the deadline.
    for (;;) {
        const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            wrote_ = true;
            sent_since_stretch_ += static_cast<std::uint64_t>(n);
            if (sent_since_stretch_ >= REPLY_STRETCH_BYTES) {
                sent_since_stretch_ = 0;
                reply_deadline_ = Clock::now() + reply_time_;
            }
            return n;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait_for(fd_, POLLOUT, reply_deadline_)) continue;
            reply_timed_out_ = true;
            return -1;
        }
        return n;
    }
}

bool Connection::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(bytes.data(), bytes.size());
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::size_t Connection::unread() const {
    int waiting = 0;
    if (::ioctl(fd_, FIONREAD, &waiting) != 0 || waiting < 0) waiting = 0;
    // With 150 bytes buffered, 100 of them taken, and 20 more in the socket, this gives 70.
    return (carried_.size() - carried_at_) + (end_ - begin_) + static_cast<std::size_t>(waiting);
}

}  // namespace ziwei::app
