// The one JSON writer of the program. It streams values into a buffer of its
// own that grows as needed, so no text can ever be written past its end:
//
//     JsonWriter w;
//     w.begin_object();
//     w.key("name"); w.string("张三");
//     w.key("stars"); w.begin_array(); w.number(1); w.number(2.5); w.end_array();
//     w.end_object();
//     w.view();  // {"name": "张三", "stars": [1, 2.5]}
//
// The house form: UTF-8 with non-ASCII characters as themselves, ", " and
// ": " as separators, members in the order written. Strings escape what JSON
// requires (quote, backslash, control characters: \b \f \n \r \t by name,
// the others as \u00XX); invalid UTF-8 is written as U+FFFD. A double is its
// shortest text that reads back the same, with ".0" on a whole number, and
// null when it is not finite. The indented form (indent >= 0) puts each
// member and element on a line of its own, `indent` blanks (or other `fill`
// characters) deeper per level and "," at the line's end; it is for
// auth.json (two blanks) and the history backup (one tab) alone.
//
// The caller pairs begin and end calls and gives a key before each member's
// value; the writer adds the separators.
//
// The program's own code rather than a library's writer: RapidJSON's Writer,
// the obvious one, writes "," and ":" without blanks and its own number forms,
// so every stored document and reply would change; the house form is a page.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/plain_text.hpp"

// The writer's steps are a few moves each; made calls, they would cost a
// document more than its writing.
#define ZIWEI_JSON_INLINE [[gnu::always_inline]] inline

namespace ziwei::app {

// A member name written in the program itself.
struct JsonName {
    template <std::size_t N>
    consteval JsonName(const char (&name)[N]) : text(name, N - 1) {
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80 || c == '"' || c == '\\')
                throw "a member name the program spells must need no escape";
    }
    std::string_view text;
};

// A member whose value is a string, for JsonWriter::text_object.
struct JsonText {
    JsonName name;
    std::string_view text;
};

// A member whose value is a text checked while compiling to need no escape
// (base::PlainText), for JsonWriter::plain_object: copied as it is.
struct JsonPlain {
    JsonName name;
    base::PlainText text;
};

class JsonWriter {
public:
    explicit JsonWriter(int indent = -1, char fill = ' ') : indent_(indent), fill_(fill) {}
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // A member name spelt in the program is checked while compiling to
    // need no escape, and written in moves of its known length.
    ZIWEI_JSON_INLINE void key(JsonName name) {
        const std::size_t n = name.text.size();
        char* d = item_room(n + 4);
        d[0] = '"';
        copy_short(d + 1, name.text.data(), n);
        d[n + 1] = '"';
        d[n + 2] = ':';
        d[n + 3] = ' ';
        end_at(d + n + 4);
        after_key_ = true;
    }
    // A member whose value is a string: key(name) and string(text) in one step.
    ZIWEI_JSON_INLINE void member(JsonName name, std::string_view text) {
        const std::size_t k = name.text.size(), n = text.size();
        if (indent_ >= 0 || after_key_ || n > 16 || !is_simple(text)) {
            key(name);
            string(text);
            return;
        }
        char* const start = room(k + n + 8);
        char* d = start;
        if (need_comma_) {
            d[0] = ',';
            d[1] = ' ';
            d += 2;
        }
        need_comma_ = true;
        *d++ = '"';
        copy_short(d, name.text.data(), k);
        d += k;
        d[0] = '"';
        d[1] = ':';
        d[2] = ' ';
        d[3] = '"';
        d += 4;
        copy_short(d, text.data(), n);
        d[n] = '"';
        size_ += static_cast<std::size_t>(d + n + 1 - start);
    }
    // A member whose value is a whole number: key(name) and number(n) in
    // one step, with one check of room, for the small numbers of a document.
    ZIWEI_JSON_INLINE void int_member(JsonName name, int n) {
        if (indent_ >= 0 || after_key_ || n < 0 || n > 99) {
            key(name);
            number(n);
            return;
        }
        const std::size_t k = name.text.size();
        end_at(put_below_100(begin_member(name, k + 8), n));
    }
    // A member whose value is true or false: key(name) and boolean(b) in one step.
    ZIWEI_JSON_INLINE void bool_member(JsonName name, bool b) {
        if (indent_ >= 0 || after_key_) {
            key(name);
            boolean(b);
            return;
        }
        const std::size_t k = name.text.size();
        char* d = begin_member(name, k + 11);
        std::memcpy(d, BOOL_WORDS[b], 5);
        end_at(d + (b ? 4 : 5));
    }
    // Members whose values are strings, in one step: what member() for
    // each writes. When every text is short and needs no escape, they take
    // one check of room and one step of separator state in all.
    template <std::size_t N>
    ZIWEI_JSON_INLINE void text_members(const JsonText (&members)[N]) {
        members_step(members, indent_ < 0 && !after_key_ && all_simple(members));
    }
    // An object whose members are all strings: what begin_object(),
    // text_members() and end_object() write, in one step when it can be.
    template <std::size_t N>
    ZIWEI_JSON_INLINE void text_object(const JsonText (&members)[N]) {
        object_step(members, indent_ < 0 && all_simple(members));
    }
    // Members whose values are plain texts: what member() for each writes,
    // with no check of their bytes, one check of room and one step of
    // separator state in all.
    template <std::size_t N>
    ZIWEI_JSON_INLINE void plain_members(const JsonPlain (&members)[N]) {
        members_step(members, indent_ < 0 && !after_key_);
    }
    // An object whose members are all plain texts: what begin_object(),
    // plain_members() and end_object() write.
    template <std::size_t N>
    ZIWEI_JSON_INLINE void plain_object(const JsonPlain (&members)[N]) {
        object_step(members, indent_ < 0);
    }
    // Any other name, escaped as a string is.
    template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> && !std::is_array_v<T>) void key(const T& name) {
        key_text(std::string_view(name));
    }

    ZIWEI_JSON_INLINE void string(std::string_view text) {
        const std::size_t n = text.size();
        if (n > 16 || !is_simple(text)) {
            item();
            return quoted(text);
        }
        // Most texts of a document: short, and written as they are.
        char* d = item_room(n + 2);
        d[0] = '"';
        copy_short(d + 1, text.data(), n);
        d[n + 1] = '"';
        end_at(d + n + 2);
    }
    void number(long long n);
    void number(unsigned long long n);
    // Most numbers of a document are ages and places below 100: written
    // here, the others by the general step.
    ZIWEI_JSON_INLINE void number(int n) {
        if (n < 0 || n > 99) return number(static_cast<long long>(n));
        end_at(put_below_100(item_room(2), n));
    }
    void number(double v);
    ZIWEI_JSON_INLINE void boolean(bool b) {
        // Either word in one move of five bytes; the blank after "true" is
        // room already taken, and the next step writes over it.
        char* d = item_room(5);
        std::memcpy(d, BOOL_WORDS[b], 5);
        end_at(d + (b ? 4 : 5));
    }
    void null();
    // A value some JsonWriter wrote whole, taken as it is.
    void value_text(std::string_view json);

    // Takes room for `n` bytes in all at once, for a document of a size
    // known roughly, instead of growing to it step by step.
    void reserve(std::size_t n) {
        if (n > capacity_) grow(n - size_);
    }

    // The text written so far; valid until the next call that writes.
    std::string_view view() const { return {data_.get(), size_}; }
    std::string str() const { return std::string(view()); }
    // Starts a new text, keeping the room already taken.
    void clear();

private:
    // Either word in five bytes; "true" is followed by a blank that is not counted.
    static constexpr char BOOL_WORDS[2][5] = {{'f', 'a', 'l', 's', 'e'}, {'t', 'r', 'u', 'e', ' '}};
    // Takes room for `n` bytes (the member's whole extent at most) and writes
    // the separator and `"name": `; returns where the value goes. Compact
    // form, not after a key.
    ZIWEI_JSON_INLINE char* begin_member(JsonName name, std::size_t n) {
        const std::size_t k = name.text.size();
        char* d = room(n);
        if (need_comma_) {
            d[0] = ',';
            d[1] = ' ';
            d += 2;
        }
        need_comma_ = true;
        *d = '"';
        copy_short(d + 1, name.text.data(), k);
        d += k + 1;
        d[0] = '"';
        d[1] = ':';
        d[2] = ' ';
        return d + 3;
    }
    // The members as they are, in one step when `in_one` (compact, and no
    // text needs an escape), else member by member.
    template <class Member, std::size_t N>
    ZIWEI_JSON_INLINE void members_step(const Member (&members)[N], bool in_one) {
        if (!in_one) {
            for (const Member& m : members) member(m.name, m.text);
            return;
        }
        char* const start = room(texts_size(members));
        char* const end = put_texts(start, members, need_comma_);
        need_comma_ = true;
        size_ += static_cast<std::size_t>(end - start);
    }
    // The members as an object, likewise.
    template <class Member, std::size_t N>
    ZIWEI_JSON_INLINE void object_step(const Member (&members)[N], bool in_one) {
        if (!in_one) {
            begin_object();
            for (const Member& m : members) member(m.name, m.text);
            end_object();
            return;
        }
        char* d = item_room(texts_size(members) + 2);
        *d++ = '{';
        d = put_texts(d, members, false);
        *d++ = '}';
        end_at(d);
    }
    // Unrolled, each member's name is a known length and its moves fixed.
    template <std::size_t N>
    ZIWEI_JSON_INLINE static bool all_simple(const JsonText (&members)[N]) {
        bool simple = true;
#pragma GCC unroll 16
        for (const JsonText& m : members) simple = simple && m.text.size() <= 16 && is_simple(m.text);
        return simple;
    }
    // At most the bytes of the members with their separators.
    template <class Member, std::size_t N>
    ZIWEI_JSON_INLINE static std::size_t texts_size(const Member (&members)[N]) {
        std::size_t total = 0;
#pragma GCC unroll 16
        for (const Member& m : members) total += m.name.text.size() + m.text.size() + 8;
        return total;
    }
    // Writes members that need no escape at `d`, with ", " before the
    // first too when `comma`; returns the end.
    template <class Member, std::size_t N>
    ZIWEI_JSON_INLINE static char* put_texts(char* d, const Member (&members)[N], bool comma) {
#pragma GCC unroll 16
        for (const Member& m : members) {
            const std::size_t k = m.name.text.size(), n = m.text.size();
            if (comma) {
                d[0] = ',';
                d[1] = ' ';
                d += 2;
            }
            comma = true;
            *d = '"';
            copy_short(d + 1, m.name.text.data(), k);
            d += k + 1;
            static constexpr char BETWEEN[4] = {'"', ':', ' ', '"'};  // the name's end, the value's start
            std::memcpy(d, BETWEEN, 4);
            copy_short(d + 4, m.text.data(), n);
            d += n + 4;
            *d++ = '"';
        }
        return d;
    }
    // True when every byte of the text is printable ASCII other than quote
    // and backslash, or part of a three-byte character without special
    // cases (most Chinese text): written as it is. Anything else takes the
    // full check.
    ZIWEI_JSON_INLINE static bool is_simple(std::string_view s) {
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const std::size_t n = s.size();
        for (std::size_t i = 0; i < n;) {
            const std::size_t step = SIMPLE_STEP[p[i]];
            if (step == 1) {
                ++i;
            } else if (step == 3 && n - i >= 3 && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
                i += 3;
            } else {
                return false;
            }
        }
        return true;
    }
    // By a text's byte: 1 for printable ASCII other than quote and
    // backslash, 3 for the first byte of a three-byte character without
    // special cases (not E0, whose forms may be overlong, nor ED, whose may
    // be surrogates), 0 for any other.
    static constexpr auto SIMPLE_STEP = [] {
        struct Steps {
            unsigned char step[256];
            constexpr unsigned char operator[](unsigned char c) const { return step[c]; }
        } t{};
        for (unsigned c = 0x20; c < 0x80; ++c) t.step[c] = c == '"' || c == '\\' ? 0 : 1;
        for (unsigned c = 0xE1; c <= 0xEF; ++c) t.step[c] = c == 0xED ? 0 : 3;
        return t;
    }();
    // Writes the digits of 0 <= n <= 99 at `d`; returns the end.
    ZIWEI_JSON_INLINE static char* put_below_100(char* d, int n) {
        const auto u = static_cast<unsigned>(n);
        if (u < 10) {
            *d++ = static_cast<char>('0' + u);
        } else {
            d[0] = static_cast<char>('0' + u / 10);
            d[1] = static_cast<char>('0' + u % 10);
            d += 2;
        }
        return d;
    }
    // n bytes in fixed-size moves that may overlap, instead of a call; the
    // short texts of a document (at most eight bytes) take the fewest tests.
    ZIWEI_JSON_INLINE static void copy_short(char* d, const char* p, std::size_t n) {
        if (n <= 8) [[likely]] {
            if (n >= 4) {
                std::memcpy(d, p, 4);
                std::memcpy(d + n - 4, p + n - 4, 4);
            } else if (n) {
                // One to three bytes: the first, the middle and the last.
                d[0] = p[0];
                d[n / 2] = p[n / 2];
                d[n - 1] = p[n - 1];
            }
        } else if (n <= 16) {
            std::memcpy(d, p, 8);
            std::memcpy(d + n - 8, p + n - 8, 8);
        } else if (n <= 32) {
            std::memcpy(d, p, 16);
            std::memcpy(d + n - 16, p + n - 16, 16);
        } else {
            std::memcpy(d, p, n);
        }
    }
    void open(char bracket) {
        char* d = item_room(1);
        *d = bracket;
        end_at(d + 1);
        ++depth_;
        need_comma_ = false;
    }
    void close(char bracket) {
        --depth_;
        // An empty container closes on its opening bracket's line: "{}".
        if (indent_ >= 0 && need_comma_) newline();
        *room(1) = bracket;
        ++size_;
        need_comma_ = true;
    }
    // item() and room for n bytes after it, with one check of room in the
    // compact form; returns where the n bytes go. The caller ends the text
    // with end_at().
    ZIWEI_JSON_INLINE char* item_room(std::size_t n) {
        if (indent_ >= 0) [[unlikely]] {
            item();
            return room(n);
        }
        // The separator state as item() leaves it; ", " goes in the same room.
        const bool comma = need_comma_ && !after_key_;
        after_key_ = false;
        need_comma_ = true;
        char* d = room(n + 2);
        if (comma) {
            d[0] = ',';
            d[1] = ' ';
            d += 2;
        }
        return d;
    }
    // The text now ends at `end`, inside the room taken.
    ZIWEI_JSON_INLINE void end_at(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    // Before a value or a key: the separator from the previous item and,
    // indented, the line break.
    ZIWEI_JSON_INLINE void item() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (need_comma_ && indent_ < 0) {
            std::memcpy(room(2), ", ", 2);
            size_ += 2;
        } else if (need_comma_) {
            separator();
        } else if (indent_ >= 0 && depth_ > 0) {
            newline();
        }
        need_comma_ = true;
    }
    void separator();
    void newline();
    void quoted(std::string_view text);
    void key_text(std::string_view name);
    // Room for n more bytes; returns where they go.
    char* room(std::size_t n) {
        if (capacity_ - size_ < n) [[unlikely]]
            grow(n);
        return data_.get() + size_;
    }
    void grow(std::size_t n);
    void append(const char* text, std::size_t n) {
        std::memcpy(room(n), text, n);
        size_ += n;
    }
    template <std::size_t N>
    void literal(const char (&text)[N]) {
        append(text, N - 1);
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    int indent_ = -1;  // below 0: the compact form
    char fill_ = ' ';  // what an indented line starts with, `indent` of them a level
    int depth_ = 0;
    bool need_comma_ = false;  // a value or member stands before in this container
    bool after_key_ = false;   // the next value is a member's
};

// The bytes of `text` as a JSON string literal (quotes included), as
// JsonWriter::string writes them.
std::string json_quoted(std::string_view text);

}  // namespace ziwei::app

#undef ZIWEI_JSON_INLINE
