// A text known while compiling to be plain: valid UTF-8 with no character
// that a JSON string has to escape (no control character, no quote, no
// backslash). Only a constant can make one, and the check runs as it is
// compiled, so whoever writes a PlainText as JSON may copy it as it is:
//
//     constexpr PlainText NAME = "紫微";   // checked here
//     PlainText bad = "a\"b";             // does not compile
//
// It reads as the std::string_view of its text wherever one is taken.
#pragma once

#include <compare>
#include <cstddef>
#include <string_view>

#include "base/utf8.hpp"

namespace ziwei::base {

// True when `s` is valid UTF-8 and needs no escape in a JSON string.
constexpr bool is_plain_text(std::string_view s) noexcept {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == '"' || c == '\\') return false;
        const Utf8Step step = decode_utf8(s, i);
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

class PlainText {
public:
    constexpr PlainText() noexcept = default;  // ""
    // NOLINTNEXTLINE(google-explicit-constructor): a literal stands for its text
    template <std::size_t N>
    consteval PlainText(const char (&text)[N]) : PlainText(std::string_view(text, N - 1)) {}
    consteval explicit PlainText(std::string_view text) : text_(text) {
        if (!is_plain_text(text)) throw "a plain text must be valid UTF-8 and need no JSON escape";
    }

    constexpr std::string_view view() const noexcept { return text_; }
    // NOLINTNEXTLINE(google-explicit-constructor): read wherever a text is
    constexpr operator std::string_view() const noexcept { return text_; }
    constexpr const char* data() const noexcept { return text_.data(); }
    constexpr std::size_t size() const noexcept { return text_.size(); }
    constexpr bool empty() const noexcept { return text_.empty(); }

    friend constexpr bool operator==(PlainText a, PlainText b) noexcept { return a.text_ == b.text_; }
    friend constexpr bool operator==(PlainText a, std::string_view b) noexcept { return a.text_ == b; }
    friend constexpr auto operator<=>(PlainText a, PlainText b) noexcept { return a.text_ <=> b.text_; }
    friend constexpr auto operator<=>(PlainText a, std::string_view b) noexcept { return a.text_ <=> b; }
    template <std::size_t N>
    friend constexpr bool operator==(PlainText a, const char (&b)[N]) noexcept {
        return a.text_ == std::string_view(b, N - 1);
    }

    // Printed as its text, on any stream that prints a std::string_view.
    template <class Stream>
    friend auto operator<<(Stream& out, PlainText t) -> decltype(out << std::string_view()) {
        return out << t.view();
    }

private:
    std::string_view text_;
};

}  // namespace ziwei::base
