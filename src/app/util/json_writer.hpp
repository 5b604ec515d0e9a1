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
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace ziwei::app {

class JsonWriter {
public:
    explicit JsonWriter(int indent = -1, char fill = ' ') : indent_(indent), fill_(fill) {}
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void key(std::string_view name);

    void string(std::string_view text);
    void number(long long n);
    void number(unsigned long long n);
    void number(int n) { number(static_cast<long long>(n)); }
    void number(double v);
    void boolean(bool b);
    void null();
    // A value some JsonWriter wrote whole, taken as it is.
    void value_text(std::string_view json);

    // The text written so far; valid until the next call that writes.
    std::string_view view() const { return {data_.get(), size_}; }
    std::string str() const { return std::string(view()); }
    // Starts a new text, keeping the room already taken.
    void clear();

private:
    void open(char bracket);
    void close(char bracket);
    // Before a value or a key: the separator from the previous item and,
    // indented, the line break.
    void item();
    void newline();
    void quoted(std::string_view text);
    // Room for n more bytes; returns where they go.
    char* room(std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_.get() + size_;
    }
    void grow(std::size_t n);
    void append(const char* text, std::size_t n) {
        std::memcpy(room(n), text, n);
        size_ += n;
    }
    template <std::size_t N>
    void literal(const char (&text)[N]) { append(text, N - 1); }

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
