/*
 * Keeps running totals of a batch and shows them on standard error. The constructor starts the
 * clock and draws the first line, each add() raises the totals and redraws when enough time has
 * passed, and finish() wipes the line before the summary. It has no lock, so its calls must not
 * overlap.
 */
#include "app/batch/batch_progress.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace ziwei::app::batch {

std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when a multiple of three digits remain: for 12345 that is at
        // i = 2, giving "12,345".
        if (i && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

BatchProgress::BatchProgress(bool shown, bool summary, int input_fd) : shown_(shown), summary_(summary) {
    if (!shown_ && !summary_) return;
    start_ = last_ = Clock::now();
    struct stat st {};
    if (::fstat(input_fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Counts from the current offset, as the input may be partly read already: 100 bytes at
        // offset 40 leave 60. An empty or used-up file leaves the total at 0, unknown.
        const off_t at = ::lseek(input_fd, 0, SEEK_CUR);
        if (st.st_size > 0 && at >= 0 && at < st.st_size) total_ = static_cast<std::uint64_t>(st.st_size - at);
    }
    if (shown_) draw(start_);
}

void BatchProgress::add(std::uint64_t lines, std::uint64_t errors, std::uint64_t bytes) {
    lines_ += lines;
    errors_ += errors;
    bytes_ += bytes;
    if (!shown_) return;
    const auto now = Clock::now();
    if (now - last_ >= std::chrono::milliseconds(250)) draw(now);
}

void BatchProgress::finish() {
    if (shown_ && drawn_ > 0) {
        // Blanks over the last drawing, then back to the line's start.
        std::string wipe = "\r" + std::string(drawn_, ' ') + "\r";
        std::fwrite(wipe.data(), 1, wipe.size(), stderr);
    }
    if (summary_) {
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        std::fprintf(stderr, "共 %s 行，错误 %s 行，用时 %.2f 秒\n", grouped(lines_).c_str(), grouped(errors_).c_str(),
                     seconds);
    }
    std::fflush(stderr);
}

void BatchProgress::draw(Clock::time_point now) {
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::string text = "\r已完成 " + grouped(lines_) + " 行";
    // Too early a rate would divide by almost nothing.
    if (seconds > 0.05)
        text += " · 每秒 " + grouped(static_cast<std::uint64_t>(static_cast<double>(lines_) / seconds)) + " 行";
    text += " · 错误 " + grouped(errors_);
    if (total_ > 0) {
        // Capped because the count can pass the total, as when a line end is counted for a last
        // line that has none.
        const double share = std::min(1.0, static_cast<double>(bytes_) / static_cast<double>(total_));
        char buf[64];
        std::snprintf(buf, sizeof buf, " · %.0f%%", share * 100);
        text += buf;
        // Time left assumes the pace so far: 10 seconds for a share of 0.25 gives 10 × 0.75 / 0.25
        // = 30, shown as 0:00:30. A share of 0 would divide by zero.
        if (share > 0 && seconds > 0.05) {
            // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative, so adding a half rounds to nearest
            const auto left = static_cast<long long>(seconds * (1 - share) / share + 0.5);
            std::snprintf(buf, sizeof buf, " · 剩余 %lld:%02lld:%02lld", left / 3600, left / 60 % 60, left % 60);
            text += buf;
        }
    }
    // A shorter line than the last leaves no tail of the old one.
    const std::size_t size = text.size() - 1;
    if (size < drawn_) text.append(drawn_ - size, ' ');
    // Never shrinks, so finish() blanks out the longest line.
    drawn_ = std::max(drawn_, size);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace ziwei::app::batch
