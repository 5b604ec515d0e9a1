// The local clock as text, for time stamps the program writes.
#pragma once

#include <string>

namespace ziwei::app {

// The current local time formatted with strftime's `format`
// (e.g. "%Y-%m-%dT%H:%M:%S"); results longer than 63 bytes are cut.
std::string local_now_text(const char* format);

}  // namespace ziwei::app
