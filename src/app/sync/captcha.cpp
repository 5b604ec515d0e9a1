/*
 * Makes random hex strings, captcha answers and the pictures that show them, with all randomness
 * drawn from OpenSSL. An answer from captcha_answer is passed to captcha_image, which draws it as
 * a jittered SVG and returns a base64 data URI. Nothing is kept between calls, so the caller has
 * to hold on to the answer. A failing random generator surfaces as a runtime_error from any of the
 * three public functions.
 */
#include "app/sync/captcha.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace ziwei::app::sync {

namespace {

std::vector<unsigned char> random_bytes(std::size_t n) {
    std::vector<unsigned char> out(n);
    if (n && RAND_bytes(out.data(), static_cast<int>(n)) != 1) throw std::runtime_error("no random bytes");
    return out;
}

// A random whole number in [0, n).
unsigned pick(unsigned n) {
    auto b = random_bytes(4);
    // n must not be zero. Bytes 0, 0, 1, 2 make 258, and with n = 31 that gives 10.
    const unsigned v = (unsigned(b[0]) << 24) | (unsigned(b[1]) << 16) | (unsigned(b[2]) << 8) | b[3];
    return v % n;
}

std::string base64(const std::string& bytes) {
    // Four characters for every three bytes begun, plus the NUL that EVP_EncodeBlock appends: 10
    // bytes need 17, and the resize to the returned 16 drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string colour() {
    static const char* const COLOURS[] = {"#8b1e3f", "#1f4e79", "#2e6b30", "#7a4b00", "#5b2a86", "#0f5e5e"};
    // The 6 must match the number of colours listed.
    return COLOURS[pick(6)];
}

}  // namespace

std::string random_hex(std::size_t bytes) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : random_bytes(bytes)) {
        out += HEX[b >> 4];
        out += HEX[b & 15];
    }
    return out;
}

std::string captcha_answer(std::size_t length) {
    // I, L, O, 0 and 1 are absent, being easily confused.
    static constexpr std::string_view ALPHABET = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += ALPHABET[pick(ALPHABET.size())];
    return out;
}

std::string captcha_image(const std::string& answer) {
    const int width = 120, height = 40;
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"40\" viewBox=\"0 0 120 40\">"
        "<rect width=\"120\" height=\"40\" fill=\"#f4efe6\"/>";
    for (int i = 0; i < 5; ++i)  // noise lines across the text
        svg += "<line x1=\"" + std::to_string(pick(width)) + "\" y1=\"" + std::to_string(pick(height)) + "\" x2=\"" +
               std::to_string(pick(width)) + "\" y2=\"" + std::to_string(pick(height)) + "\" stroke=\"" + colour() +
               "\" stroke-width=\"1\" opacity=\"0.6\"/>";
    for (std::size_t i = 0; i < answer.size(); ++i) {
        // Four letters start at x = 14, 40, 66 and 92; a fifth, at 118, would run off the 120-wide
        // picture. Each tilts by -20 to 20 degrees, and goes in unescaped, so the answer must hold
        // no markup characters.
        const int x = 14 + static_cast<int>(i) * 26, y = 28 + static_cast<int>(pick(6));
        const int angle = static_cast<int>(pick(41)) - 20;
        svg += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
               "\" font-family=\"monospace\" font-size=\"26\" font-weight=\"bold\" fill=\"" + colour() +
               "\" transform=\"rotate(" + std::to_string(angle) + " " + std::to_string(x + 8) + " " +
               std::to_string(y - 9) + ")\">" + answer[i] + "</text>";
    }
    for (int i = 0; i < 30; ++i)  // speckles
        svg += "<circle cx=\"" + std::to_string(pick(width)) + "\" cy=\"" + std::to_string(pick(height)) +
               "\" r=\"1\" fill=\"" + colour() + "\"/>";
    svg += "</svg>";
    return "data:image/svg+xml;base64," + base64(svg);
}

}  // namespace ziwei::app::sync
