// The progress of a batch on standard error: one line, redrawn at most four
// times a second, with the lines done, lines per second, errors so far and,
// for an input file of known size, the share read and the time left; wiped
// at the end. With `summary`, a last line that stays: lines, errors, seconds.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ziwei::app::batch {

class BatchProgress {
public:
    // `input_fd` is where the lines come from: a regular file there gives
    // the share read and the time left.
    BatchProgress(bool shown, bool summary, int input_fd);
    bool active() const { return shown_ || summary_; }

    // `lines` more answers written, `errors` of them errors, after reading
    // `bytes` of input.
    void add(std::uint64_t lines, std::uint64_t errors, std::uint64_t bytes);

    // Wipes the line; writes the summary when asked for.
    void finish();

private:
    using Clock = std::chrono::steady_clock;

    void draw(Clock::time_point now);

    bool shown_;
    bool summary_;
    Clock::time_point start_{}, last_{};
    std::uint64_t total_ = 0;  // bytes of the input file still to read at the start; 0: unknown
    std::uint64_t lines_ = 0, errors_ = 0, bytes_ = 0;
    std::size_t drawn_ = 0;  // bytes of the longest line drawn
};

// 1234567 as "1,234,567".
std::string grouped(std::uint64_t n);

}  // namespace ziwei::app::batch
