/*
 * Writes text to one stdio stream and remembers the first failure in error_, which turns later
 * writes and flushes into no-ops. finish() has to come last, because buffered text may fail only
 * when it is flushed.
 */
#include "app/batch/result_output.hpp"

#include <cerrno>
#include <cstring>

namespace ziwei::app::batch {

void ResultOutput::write(std::string_view text) {
    if (failed()) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), to_) != text.size()) fail();
}

void ResultOutput::flush() {
    if (failed()) return;
    errno = 0;
    if (std::fflush(to_) != 0) fail();
}

int ResultOutput::finish() {
    flush();
    if (!failed()) return 0;
    std::fprintf(stderr, "无法写出结果：%s\n", std::strerror(error_));
    return 1;
}

// errno is cleared before each stdio call, so a zero here means the call set none. EIO then stands
// in, since failed() takes error_ == 0 as success.
void ResultOutput::fail() { error_ = errno ? errno : EIO; }

}  // namespace ziwei::app::batch
