#include "app/util/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "app/util/text.hpp"

namespace ziwei::app {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// True when the text can be written as it is: well-formed UTF-8 with no
// character that needs an escape.
bool is_plain(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    constexpr std::uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
    auto has_zero_byte = [](std::uint64_t v) { return ((v - ONES) & ~v & HIGH) != 0; };
    while (i < n) {
        // Eight plain ASCII bytes at a time: no high bit, no control
        // character, no quote, no backslash. (Not tried amid letters.)
        while (n - i >= 8 && p[i] < 0x80) {
            std::uint64_t v;
            std::memcpy(&v, p + i, 8);
            if ((v & HIGH) || has_zero_byte(v & (~(ONES * 0x1F))) || has_zero_byte(v ^ (ONES * '"')) ||
                has_zero_byte(v ^ (ONES * '\\')))
                break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (c < 0x20 || c == '"' || c == '\\') return false;
            ++i;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            // Three bytes without special cases: most Chinese text.
            if (n - i < 3 || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return false;
            i += 3;
        } else {
            const std::size_t len = utf8_sequence_length(s, i);
            if (!len) return false;
            i += len;
        }
    }
    return true;
}

// Writes the escaped form of valid UTF-8 `s` at `d` (room for 6 bytes a
// byte); returns the end.
char* escape(char* d, std::string_view s) {
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != '"' && c != '\\') {
            *d++ = ch;
            continue;
        }
        *d++ = '\\';
        switch (c) {
            case '"': *d++ = '"'; break;
            case '\\': *d++ = '\\'; break;
            case '\n': *d++ = 'n'; break;
            case '\r': *d++ = 'r'; break;
            case '\t': *d++ = 't'; break;
            case '\b': *d++ = 'b'; break;
            case '\f': *d++ = 'f'; break;
            default: {
                const char esc[5] = {'u', '0', '0', HEX[c >> 4], HEX[c & 0xF]};
                std::memcpy(d, esc, 5);
                d += 5;
            }
        }
    }
    return d;
}

}  // namespace

void JsonWriter::grow(std::size_t n) {
    const std::size_t capacity = std::max({capacity_ * 2, size_ + n, std::size_t{256}});
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

void JsonWriter::clear() {
    size_ = 0;
    depth_ = 0;
    need_comma_ = after_key_ = false;
}

void JsonWriter::newline() {
    const std::size_t blanks = static_cast<std::size_t>(indent_) * static_cast<std::size_t>(depth_);
    char* at = room(blanks + 1);
    at[0] = '\n';
    std::memset(at + 1, fill_, blanks);
    size_ += blanks + 1;
}

void JsonWriter::separator() {
    if (indent_ >= 0) {
        literal(",");
        if (depth_ > 0) newline();
    } else {
        literal(", ");
    }
}

void JsonWriter::key_text(std::string_view name) {
    item();
    quoted(name);
    literal(": ");
    after_key_ = true;
}

void JsonWriter::quoted(std::string_view text) {
    if (is_plain(text)) {  // the common case, in one piece
        const std::size_t n = text.size();
        char* d = room(n + 2);
        *d++ = '"';
        const char* p = text.data();
        // Short texts (most names and marks) in two overlapping moves of a
        // fixed size instead of a call.
        if (n >= 8 && n <= 16) {
            std::memcpy(d, p, 8);
            std::memcpy(d + n - 8, p + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(d, p, 4);
            std::memcpy(d + n - 4, p + n - 4, 4);
        } else if (n < 4) {
            for (std::size_t i = 0; i < n; ++i) d[i] = p[i];
        } else {
            std::memcpy(d, p, n);
        }
        d[n] = '"';
        size_ += n + 2;
        return;
    }
    const std::string repaired = to_valid_utf8(text);
    char* const start = room(6 * repaired.size() + 2);
    char* d = start;
    *d++ = '"';
    d = escape(d, repaired);
    *d++ = '"';
    size_ += static_cast<std::size_t>(d - start);
}

void JsonWriter::number(long long n) {
    item();
    char* d = room(24);
    size_ += static_cast<std::size_t>(std::to_chars(d, d + 24, n).ptr - d);
}

void JsonWriter::number(unsigned long long n) {
    item();
    char* d = room(24);
    size_ += static_cast<std::size_t>(std::to_chars(d, d + 24, n).ptr - d);
}

void JsonWriter::number(double v) {
    item();
    if (!std::isfinite(v)) {
        literal("null");
        return;
    }
    // The shortest form is at most 24 bytes ("-2.2250738585072014e-308").
    char* d = room(32);
    char* end = std::to_chars(d, d + 30, v).ptr;
    if (std::string_view(d, static_cast<std::size_t>(end - d)).find_first_of(".e") == std::string_view::npos) {
        *end++ = '.';  // a whole number still reads as a double
        *end++ = '0';
    }
    size_ += static_cast<std::size_t>(end - d);
}

void JsonWriter::null() {
    item();
    literal("null");
}

void JsonWriter::value_text(std::string_view json) {
    item();
    append(json.data(), json.size());
}

std::string json_quoted(std::string_view text) {
    JsonWriter w;
    w.string(text);
    return w.str();
}

}  // namespace ziwei::app
