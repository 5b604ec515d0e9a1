// A backup's text as the JSON reader takes it, with the records of its list
// read by a faster reader on the way: the general reader spends most of an
// import on the records' long document texts, a character at a time.
//
// The text is handed on as it stands, except that each object directly in
// the head's "records" list is cut out and read whole, and an empty object
// ("{}") is handed in its place; the record read waits until the reader
// takes it (take_record) as that empty object ends. The file around the
// records is still read by the general reader alone, and a record the fast
// reader cannot take (a number in it, a \u escape, a fault) is read by the
// general one, so a file is JSON or not exactly as before: a record that is
// not JSON is handed on as a character that no JSON holds there.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ziwei::app::store::detail {

class BackupScan {
public:
    using Json = nlohmann::ordered_json;

    // Read a large block at a time from `in`, or from `text` in place.
    explicit BackupScan(std::istream& in);
    explicit BackupScan(std::string_view text);
    ~BackupScan();
    BackupScan(const BackupScan&) = delete;
    BackupScan& operator=(const BackupScan&) = delete;

    // The record read in place of the empty object handed on last, once.
    std::optional<Json> take_record();

    // The characters to hand on, for the JSON reader's iterator input.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = char;
        Iterator() = default;
        explicit Iterator(BackupScan* scan) : scan_(scan) {}
        char operator*() const { return scan_->get(); }
        Iterator& operator++() {
            scan_->next();
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            scan_->next();
            return before;
        }
        // Only the end matters: an iterator equals another when both are at it or both are not.
        bool operator==(const Iterator& other) const { return ended() == other.ended(); }

    private:
        bool ended() const { return scan_ == nullptr || scan_->at_end(); }
        BackupScan* scan_ = nullptr;
    };
    Iterator begin() { return Iterator(this); }
    static Iterator end() { return {}; }

private:
    struct Reading;  // the fast reader's own state

    bool at_end() const { return spare_.empty() && at_ == end_; }
    char get() const { return spare_.empty() ? *at_ : spare_.front(); }
    void next();
    void fill();
    // Follows the structure of the text handed on as it stands.
    void step(char c);
    // Cuts out a record that starts where the text stands.
    void step_into();
    // At a record's opening brace: takes the record out of the text.
    void take_out();
    // Reads the record cut out into `record_`: false when it is not JSON.
    bool read_record(bool plain);

    std::istream* in_ = nullptr;
    std::vector<char> block_;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    std::string_view spare_;  // handed on before the text resumes

    // Where the text handed on stands.
    int depth_ = 0;
    bool in_string_ = false;
    bool escaped_ = false;
    bool top_object_ = false;
    bool expect_key_ = false;
    bool reading_key_ = false;
    bool key_plain_ = false;  // the last key of the head, without escapes, is key_
    std::string key_;
    bool records_open_ = false;  // the list at depth 2 is the head's "records"

    std::string span_;  // the record cut out, with the fast reader's padding after it
    std::optional<Json> record_;
    std::unique_ptr<Reading> reading_;
};

}  // namespace ziwei::app::store::detail
