/*
 * Reads the clock in whole seconds, breaks it into local-zone fields and formats them through
 * strftime.
 */
#include "app/util/local_time.hpp"

#include <ctime>

namespace ziwei::app {

std::string local_now_text(const char* format) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

}  // namespace ziwei::app
