/*
 * Cuts the bytes of a file descriptor into lines inside one growing buffer. next_line() searches
 * the unread part of buffer_ and hands out a view into it; only when no line feed is left does it
 * call fill(), which drops the consumed bytes and appends one read. The end of the input and a
 * failed read both set ended_, so a leftover partial line still goes out before false is returned.
 * finish() then tells the two apart by error_.
 */
#include "app/batch/line_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ziwei::app::batch {

bool LineInput::next_line(std::string_view& line) {
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    for (;;) {
        // The search resumes after the scanned_ bytes, so a long line that arrives over several
        // reads is not searched again from its start each time.
        const std::size_t end = buffer_.find('\n', start_ + scanned_);
        if (end != std::string::npos) {
            line = std::string_view(buffer_).substr(start_, end - start_);
            start_ = end + 1;
            scanned_ = 0;
            return true;
        }
        scanned_ = buffer_.size() - start_;
        if (ended_) {
            // "a\nb" gives "a", then "b", then false; "a\n" gives "a", then false, with no extra
            // empty line.
            if (start_ == buffer_.size()) return false;
            line = std::string_view(buffer_).substr(start_);
            start_ = buffer_.size();
            scanned_ = 0;
            return true;
        }
        fill();
    }
}

void LineInput::fill() {
    // What was handed out is done with: keep only the partial line.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    if (before_wait_ && !ready()) before_wait_();
    const std::size_t have = buffer_.size();
    // read() writes straight into the string's own storage, so the string is grown first and cut
    // back on both ways out: to have + n after data, to have at the end or on an error.
    buffer_.resize(have + CHUNK);
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data() + have, CHUNK);
        if (n > 0) {
            buffer_.resize(have + static_cast<std::size_t>(n));
            return;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The descriptor was left non-blocking: wait for it.
            pollfd fd{fd_, POLLIN, 0};
            ::poll(&fd, 1, -1);
            continue;
        }
        buffer_.resize(have);
        ended_ = true;  // the end, or an input that cannot be read
        if (n < 0) error_ = errno;
        return;
    }
}

int LineInput::finish(int status) const {
    if (error_ == 0) return status;
    std::fprintf(stderr, "无法读取输入：%s\n", std::strerror(error_));
    return 1;
}

bool LineInput::ready() const {
    pollfd fd{fd_, POLLIN, 0};
    int n;
    while ((n = ::poll(&fd, 1, 0)) < 0 && errno == EINTR) {
    }
    // A poll() that fails counts as ready too, which leaves it to the read to report the error.
    return n != 0;
}

}  // namespace ziwei::app::batch
