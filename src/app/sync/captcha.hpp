// Captcha images of the cloud services (the sync service and the development one): a short random answer
// drawn as an SVG picture with some noise, delivered as a data URI that a
// page can show in an <img>.
#pragma once

#include <string>

namespace ziwei::app::sync {

// Random bytes from OpenSSL's generator as lowercase hex (2 digits a byte).
std::string random_hex(std::size_t bytes);

// A random captcha answer of `length` characters, none of them easy to mistake (no 0/O, 1/I/L).
std::string captcha_answer(std::size_t length = 4);

// The answer drawn as "data:image/svg+xml;base64,…".
std::string captcha_image(const std::string& answer);

}  // namespace ziwei::app::sync
