// The lines of a batch, read from a file descriptor in large reads. Before
// a read that would wait for the writer, `before_wait` runs: it hands out
// the answers so far, so a program that writes one line and waits for its
// answer gets it, while a file or a busy pipe is read at full speed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ziwei::app::batch {

class LineInput {
public:
    LineInput(int fd, std::function<void()> before_wait) : fd_(fd), before_wait_(std::move(before_wait)) {}

    // The next line without its line feed (a last line may lack one); false
    // at the end of the input or when it cannot be read. The view is valid
    // until the next call.
    bool next_line(std::string_view& line);

    // `status` once the lines are done, or 1 after saying why on standard
    // error when the input could not be read to its end (a folder given as
    // the input, say).
    int finish(int status) const;

private:
    static constexpr std::size_t CHUNK = 1 << 16;

    void fill();
    bool ready() const;  // a read would not wait

    int fd_;
    std::function<void()> before_wait_;
    std::string buffer_;
    std::size_t start_ = 0;    // where the next line starts
    std::size_t scanned_ = 0;  // bytes after start_ known to hold no line end
    bool ended_ = false;
    int error_ = 0;  // errno of a read that failed
};

}  // namespace ziwei::app::batch
