#include "app/store/backup_scan.hpp"

#include <array>
#include <istream>

#include <simdjson.h>

namespace ziwei::app::store::detail {

namespace od = simdjson::ondemand;

namespace {

constexpr std::size_t BLOCK = std::size_t{1} << 20;

// Handed on in place of a record cut out, and of one that is not JSON: no
// JSON value starts with a control character.
constexpr std::string_view EMPTY_OBJECT = "{}";
constexpr std::string_view NOT_JSON = "\x01";

// Bytes that end a run of a string's plain characters: its end, an escape,
// and the control characters JSON does not allow in it.
constexpr std::array<bool, 256> STRING_STOPS = [] {
    std::array<bool, 256> stops{};
    for (int c = 0; c < 0x20; ++c) stops[static_cast<std::size_t>(c)] = true;
    stops['"'] = true;
    stops['\\'] = true;
    return stops;
}();

// The escapes the fast reader is given; any other (\u among them, whose
// pairs the two readers might judge apart) goes to the general reader.
constexpr bool plain_escape(char c) {
    return c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't';
}

// An object of strings and objects into `out`: a member of a name given
// twice stands at the first one's place with the last one's value, as the
// general reader keeps it. Anything else is left to that reader.
simdjson::error_code read_object(od::object object, BackupScan::Json& out) {
    out = BackupScan::Json::object();
    for (auto field : object) {
        std::string_view key;
        od::value value;
        od::json_type type;
        if (auto e = field.unescaped_key().get(key)) return e;
        if (auto e = field.value().get(value)) return e;
        if (auto e = value.type().get(type)) return e;
        BackupScan::Json& into = out[std::string(key)];
        if (type == od::json_type::string) {
            std::string_view text;
            if (auto e = value.get_string().get(text)) return e;
            into = std::string(text);
        } else if (type == od::json_type::object) {
            od::object inner;
            if (auto e = value.get_object().get(inner)) return e;
            if (auto e = read_object(inner, into)) return e;
        } else {
            return simdjson::INCORRECT_TYPE;
        }
    }
    return simdjson::SUCCESS;
}

}  // namespace

struct BackupScan::Reading {
    od::parser parser;
};

BackupScan::BackupScan(std::istream& in) : in_(&in), block_(BLOCK), reading_(std::make_unique<Reading>()) {
    fill();
    if (!at_end()) step_into();
}

BackupScan::BackupScan(std::string_view text)
    : at_(text.data()), end_(text.data() + text.size()), reading_(std::make_unique<Reading>()) {
    if (!at_end()) step_into();
}

BackupScan::~BackupScan() = default;

std::optional<BackupScan::Json> BackupScan::take_record() {
    std::optional<Json> taken = std::move(record_);
    record_.reset();
    return taken;
}

void BackupScan::fill() {
    if (in_ == nullptr) {
        at_ = end_;
        return;
    }
    in_->read(block_.data(), static_cast<std::streamsize>(block_.size()));
    at_ = block_.data();
    end_ = at_ + in_->gcount();
}

void BackupScan::next() {
    if (!spare_.empty()) {
        spare_.remove_prefix(1);
    } else {
        step(*at_);
        if (++at_ == end_) fill();
    }
    if (!at_end()) step_into();
}

void BackupScan::step_into() {
    if (spare_.empty() && !in_string_ && records_open_ && depth_ == 2 && *at_ == '{') take_out();
}

void BackupScan::step(char c) {
    if (in_string_) {
        if (escaped_) {
            escaped_ = false;
        } else if (c == '\\') {
            escaped_ = true;
            key_plain_ = false;
        } else if (c == '"') {
            in_string_ = false;
            reading_key_ = false;
        } else if (reading_key_ && key_.size() < 16) {
            key_ += c;
        }
        return;
    }
    switch (c) {
        case '"':
            in_string_ = true;
            if (depth_ == 1 && top_object_ && expect_key_) {
                reading_key_ = true;
                key_plain_ = true;
                key_.clear();
            }
            break;
        case '{':
        case '[':
            ++depth_;
            if (depth_ == 1) {
                top_object_ = c == '{';
                expect_key_ = true;
            } else if (depth_ == 2) {
                records_open_ = c == '[' && top_object_ && key_plain_ && key_ == "records";
            }
            break;
        case '}':
        case ']':
            if (depth_ == 2) records_open_ = false;
            if (depth_ > 0) --depth_;
            break;
        case ':':
            if (depth_ == 1) expect_key_ = false;
            break;
        case ',':
            if (depth_ == 1) expect_key_ = true;
            break;
        default: break;
    }
}

void BackupScan::take_out() {
    span_.clear();
    // Plain: only objects, strings and the escapes above, which the fast
    // reader reads as the general one does.
    bool plain = true;
    bool in_string = false;
    bool escaped = false;
    int depth = 0;
    bool closed = false;
    const char* p = at_;
    while (!closed) {
        if (p == end_) {
            span_.append(at_, p);
            fill();
            p = at_;
            if (at_ == end_) break;  // the file ends inside the record
        }
        if (in_string) {
            if (escaped) {
                plain = plain && plain_escape(*p);
                escaped = false;
                ++p;
                continue;
            }
            while (p != end_ && !STRING_STOPS[static_cast<unsigned char>(*p)]) ++p;
            if (p == end_) continue;
            if (*p == '"') in_string = false;
            else if (*p == '\\') escaped = true;
            else plain = false;  // a control character
            ++p;
            continue;
        }
        switch (*p) {
            case '"': in_string = true; break;
            case '{': ++depth; break;
            case '[':
                ++depth;
                plain = false;
                break;
            case '}':
            case ']':
                if (*p == ']') plain = false;
                closed = --depth == 0;
                break;
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case ':':
            case ',': break;
            default: plain = false; break;
        }
        ++p;
    }
    span_.append(at_, p);
    at_ = p;
    if (at_ == end_) fill();
    spare_ = closed && read_record(plain) ? EMPTY_OBJECT : NOT_JSON;
}

bool BackupScan::read_record(bool plain) {
    const std::size_t length = span_.size();
    if (plain) {
        span_.append(simdjson::SIMDJSON_PADDING, '\0');
        od::document doc;
        od::object object;
        Json record;
        const char* after = nullptr;
        if (reading_->parser.iterate(span_.data(), length, span_.size()).get(doc) == simdjson::SUCCESS &&
            doc.get_object().get(object) == simdjson::SUCCESS && read_object(object, record) == simdjson::SUCCESS &&
            doc.current_location().get(after) != simdjson::SUCCESS) {
            record_ = std::move(record);
            return true;
        }
    }
    // Numbers, lists, other escapes or a fault: as the general reader reads it.
    Json record = Json::parse(span_.begin(), span_.begin() + static_cast<std::ptrdiff_t>(length), nullptr, false);
    if (record.is_discarded()) return false;
    record_ = std::move(record);
    return true;
}

}  // namespace ziwei::app::store::detail
