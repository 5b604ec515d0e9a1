#include "app/doc/batch.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "app/doc/document.hpp"
#include "app/doc/pattern_document.hpp"
#include "app/doc/query_answer.hpp"
#include "app/util/json.hpp"
#include "app/util/json_writer.hpp"
#include "app/util/text.hpp"

namespace ziwei::app {

namespace {

namespace od = simdjson::ondemand;

constexpr const char* NOT_AN_OBJECT = "输入行不是 JSON 对象";
constexpr const char* TOO_DEEP = "输入行嵌套过深";
constexpr const char* NUMBER_OUT_OF_RANGE = "输入行中的数值超出范围：";

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// The members of a line that ask a query of its chart: the query, the
// moment its layer words read and the borrowing switch; and `patterns`,
// which asks for the 格局 (at that moment too).
bool is_query_member(std::string_view key) {
    return key == "query" || key == "at" || key == "borrow" || key == "patterns";
}

// `patterns`: true or false.
bool patterns_asked(const ParamMap& extras) {
    const std::string value = pick(extras, "patterns", "false");
    if (value != "true" && value != "false") throw Error("格局（patterns）应为 true 或 false：" + shown_value(value));
    return value == "true";
}

// What stopped the reading of a value, if anything.
enum class Fault { none, overflow, broken };

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The length of the number at the start of `t`, read as far as a number
// goes: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?; 0 for text that
// starts as a number and breaks off (a point or exponent without digits).
std::size_t number_length(std::string_view t) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i - from;
    };
    if (i < t.size() && t[i] == '-') ++i;
    if (i < t.size() && t[i] == '0') ++i;
    else if (!digits()) return 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!digits()) return 0;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digits()) return 0;
    }
    return i;
}

// One line's reading: the parser and its padded copy of the line, kept on
// the thread so that their room is taken once.
class LineReader {
public:
    // The line's parameters into `params`, each a view of the parser's
    // strings or of texts of its own, valid until the next line; or false,
    // with the message for the line in `message`.
    bool read(std::string_view text, ChartParams& params, std::string& message, ParamMap& extras);

private:
    simdjson::error_code load(od::parser& parser, std::string_view text, od::document& doc);
    // The text a member's value stands for: strings as they are, other
    // values as their JSON text (into `own`), null as absent.
    Fault member(od::value value, std::string& own, std::string_view& text);
    // A number as a whole value's reading gives it: an integer as its
    // digits, anything else as the nearest double; one too large for a
    // double is an overflow, named in `overflow_`.
    Fault number(od::value& value, std::string& own, std::string_view& text);
    // A nested value through `w` (nullptr: read and checked only), members
    // of one name given once, at the first one's place, with the last value.
    // `depth` is the value's own level (the line's object is 1).
    Fault nested(od::value value, int depth, JsonWriter* w);
    // One open container of check(), and where its reading stands.
    struct Level {
        bool array = false;
        bool started = false;  // a child was taken, to be stepped past
        int depth = 0;
        od::array_iterator element, elements_end;
        od::object_iterator member, members_end;
    };
    Fault enter(od::value value, int depth, std::vector<Level>& levels);
    // A value read through and checked, without recursion.
    Fault check(od::value value, int depth);
    // The message for a line the reading above gave up on.
    std::string refusal(std::string_view text);

    od::parser parser_;
    std::unique_ptr<char[]> padded_;
    std::size_t padded_size_ = 0;
    std::array<std::string, ChartParams::FIELD_COUNT> own_;  // texts of numbers and nested values
    std::string other_;                                      // the same for names not read
    std::string_view overflow_;                              // the number too large for a double, as written
    bool deep_ = false;                                      // a value nests deeper than MAX_JSON_DEPTH
};

simdjson::error_code LineReader::load(od::parser& parser, std::string_view text, od::document& doc) {
    if (padded_size_ < text.size() + simdjson::SIMDJSON_PADDING) {
        padded_size_ = text.size() + simdjson::SIMDJSON_PADDING;
        padded_.reset(new char[padded_size_]);
    }
    std::memcpy(padded_.get(), text.data(), text.size());
    std::memset(padded_.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
    return parser.iterate(padded_.get(), text.size(), padded_size_).get(doc);
}

Fault LineReader::number(od::value& value, std::string& own, std::string_view& text) {
    // The parser's token runs to the next blank or bracket; the number is
    // what of it reads as one, and anything after that is a fault once the
    // number itself is taken (a number too large is said first).
    std::string_view token = value.raw_json_token();
    while (!token.empty() && is_blank(token.back())) token.remove_suffix(1);
    const std::size_t length = number_length(token);
    if (length == 0) return Fault::broken;
    const bool joined = length < token.size();
    token = token.substr(0, length);
    const char* const end = token.data() + token.size();
    char buf[32];
    if (token.find_first_of(".eE") == std::string_view::npos) {
        // An integer within 64 bits is its digits, signed or not.
        long long n = 0;
        unsigned long long u = 0;
        const auto read = token.front() == '-' ? std::from_chars(token.data(), end, n)
                                               : std::from_chars(token.data(), end, u);
        if (read.ec == std::errc() && read.ptr == end) {
            if (joined) return Fault::broken;
            own.assign(buf, token.front() == '-' ? std::to_chars(buf, buf + sizeof buf, n).ptr
                                                 : std::to_chars(buf, buf + sizeof buf, u).ptr);
            text = own;
            return Fault::none;
        }
    }
    const std::string digits(token);
    const double v = std::strtod(digits.c_str(), nullptr);
    if (!std::isfinite(v)) {
        overflow_ = token;
        return Fault::overflow;
    }
    if (joined) return Fault::broken;
    JsonWriter w;
    w.number(v);
    own.assign(w.view());
    text = own;
    return Fault::none;
}

// A scalar checked as nested() reads it, or a container entered: pushed on `levels`.
Fault LineReader::enter(od::value value, int depth, std::vector<Level>& levels) {
    od::json_type type;
    if (value.type().get(type)) return Fault::broken;
    switch (type) {
        case od::json_type::array: {
            if (depth > MAX_JSON_DEPTH) deep_ = true;
            od::array array;
            Level level;
            level.array = true;
            level.depth = depth;
            if (value.get_array().get(array) || array.begin().get(level.element) || array.end().get(level.elements_end))
                return Fault::broken;
            levels.push_back(level);
            return Fault::none;
        }
        case od::json_type::object: {
            if (depth > MAX_JSON_DEPTH) deep_ = true;
            od::object object;
            Level level;
            level.depth = depth;
            if (value.get_object().get(object) || object.begin().get(level.member) ||
                object.end().get(level.members_end))
                return Fault::broken;
            levels.push_back(level);
            return Fault::none;
        }
        default: return nested(value, depth, nullptr);
    }
}

Fault LineReader::check(od::value value, int depth) {
    thread_local std::vector<Level> levels;
    levels.clear();
    if (const Fault f = enter(value, depth, levels); f != Fault::none) return f;
    while (!levels.empty()) {
        Level& top = levels.back();
        // The step past a child is taken once the child is read through.
        if (top.started) {
            if (top.array) ++top.element;
            else ++top.member;
        }
        top.started = true;
        od::value child;
        const int child_depth = top.depth + 1;
        if (top.array) {
            if (top.element == top.elements_end) {
                levels.pop_back();
                continue;
            }
            if ((*top.element).get(child)) return Fault::broken;
        } else {
            if (top.member == top.members_end) {
                levels.pop_back();
                continue;
            }
            od::field field;
            std::string_view key;
            if ((*top.member).get(field) || field.unescaped_key().get(key)) return Fault::broken;
            child = field.value();
        }
        if (const Fault f = enter(child, child_depth, levels); f != Fault::none) return f;
    }
    return Fault::none;
}

Fault LineReader::nested(od::value value, int depth, JsonWriter* w) {
    od::json_type type;
    if (value.type().get(type)) return Fault::broken;
    // A container only checked, or nested too deep to keep (said once the
    // line is read through), is read without recursion, however deep it goes.
    if ((type == od::json_type::array || type == od::json_type::object) && (!w || depth > MAX_JSON_DEPTH))
        return check(value, depth);
    switch (type) {
        case od::json_type::array: {
            od::array array;
            if (value.get_array().get(array)) return Fault::broken;
            w->begin_array();
            for (auto element : array) {
                od::value item;
                if (element.get(item)) return Fault::broken;
                if (const Fault f = nested(item, depth + 1, w); f != Fault::none) return f;
            }
            w->end_array();
            return Fault::none;
        }
        case od::json_type::object: {
            od::object object;
            if (value.get_object().get(object)) return Fault::broken;
            std::vector<std::pair<std::string, std::string>> members;
            for (auto field : object) {
                std::string_view key;
                od::value item;
                if (field.unescaped_key().get(key) || field.value().get(item)) return Fault::broken;
                JsonWriter inner;
                if (const Fault f = nested(item, depth + 1, &inner); f != Fault::none) return f;
                auto same = members.begin();
                while (same != members.end() && same->first != key) ++same;
                if (same == members.end()) members.emplace_back(std::string(key), inner.str());
                else same->second = inner.str();
            }
            w->begin_object();
            for (const auto& [key, json] : members) {
                w->key(key);
                w->value_text(json);
            }
            w->end_object();
            return Fault::none;
        }
        case od::json_type::number: {
            std::string own;
            std::string_view text;
            const Fault f = number(value, own, text);
            if (f == Fault::none && w) w->value_text(text);
            return f;
        }
        case od::json_type::string: {
            std::string_view s;
            if (value.get_string().get(s)) return Fault::broken;
            if (w) w->string(s);
            return Fault::none;
        }
        case od::json_type::boolean: {
            bool b = false;
            if (value.get_bool().get(b)) return Fault::broken;
            if (w) w->boolean(b);
            return Fault::none;
        }
        case od::json_type::null: {
            bool is_null = false;
            if (value.is_null().get(is_null) || !is_null) return Fault::broken;
            if (w) w->null();
            return Fault::none;
        }
    }
    return Fault::broken;
}

Fault LineReader::member(od::value value, std::string& own, std::string_view& text) {
    od::json_type type;
    if (value.type().get(type)) return Fault::broken;
    switch (type) {
        case od::json_type::string: return value.get_string().get(text) ? Fault::broken : Fault::none;
        case od::json_type::number: return number(value, own, text);
        case od::json_type::boolean: {
            bool b = false;
            if (value.get_bool().get(b)) return Fault::broken;
            text = b ? "true" : "false";
            return Fault::none;
        }
        case od::json_type::null: {
            bool is_null = false;
            if (value.is_null().get(is_null) || !is_null) return Fault::broken;
            text = {};
            return Fault::none;
        }
        case od::json_type::array:
        case od::json_type::object: {
            JsonWriter w;
            const Fault f = nested(value, 2, &w);
            own.assign(w.view());
            text = own;
            return f;
        }
    }
    return Fault::broken;
}

bool LineReader::read(std::string_view text, ChartParams& params, std::string& message, ParamMap& extras) {
    overflow_ = {};
    deep_ = false;
    od::document doc;
    od::object object;
    bool whole = load(parser_, text, doc) == simdjson::SUCCESS && doc.get_object().get(object) == simdjson::SUCCESS;
    if (whole) {
        for (auto field : object) {
            std::string_view key;
            od::value value;
            if (field.unescaped_key().get(key) || field.value().get(value)) {
                whole = false;
                break;
            }
            const int f = ChartParams::field_of(key);
            std::string_view member_text;
            if (member(value, f < 0 ? other_ : own_[static_cast<std::size_t>(f)], member_text) != Fault::none) {
                whole = false;
                break;
            }
            // A later member replaces an earlier one of its name; an empty
            // text or null leaves the parameter absent.
            if (f >= 0) params.set(static_cast<ChartParams::Field>(f), member_text);
            else if (is_query_member(key)) {
                extras.erase(std::string(key));
                if (!member_text.empty()) extras[std::string(key)].emplace_back(member_text);
            }
        }
        // Nothing may follow the object.
        const char* after = nullptr;
        if (whole && doc.current_location().get(after) == simdjson::SUCCESS) whole = false;
    }
    if (whole && !deep_) return true;
    message = whole ? TOO_DEEP : refusal(text);
    return false;
}

// A line the reading refused is read again, to say why as a whole value's
// reading would, which stops at the first fault in the line: nested too
// deep (the line is JSON all the same), a number too large in a line that
// starts as an object, or no JSON object at all. The line is read inside
// brackets, so that the object's own end is checked where it stands, after
// what comes before it. The parser refuses control characters in strings and
// a string left open before it reads anything: in that copy the characters
// are blanks and the open string is closed at the end, and when a number too
// large is found, the part of the line before it is checked for them alone.
std::string LineReader::refusal(std::string_view text) {
    std::string copy;
    copy.reserve(text.size() + 3);
    copy.push_back('[');
    copy.append(text);
    copy.push_back(']');
    thread_local od::parser parser;
    od::document doc;
    bool controls = false;
    bool unclosed = false;
    simdjson::error_code e = load(parser, copy, doc);
    for (int tries = 0; tries < 2 && (e == simdjson::UNESCAPED_CHARS || e == simdjson::UNCLOSED_STRING); ++tries) {
        if (e == simdjson::UNESCAPED_CHARS) {
            for (char& c : copy)
                if (static_cast<unsigned char>(c) < 0x20) c = ' ';
            controls = true;
        } else {
            // The last string runs to the end; closed there, what stands before it is read.
            copy.insert(copy.size() - 1, 1, '"');
            unclosed = true;
        }
        e = load(parser, copy, doc);
    }
    od::array outer;
    if (e || doc.get_array().get(outer)) return NOT_AN_OBJECT;
    overflow_ = {};
    deep_ = false;
    Fault fault = Fault::broken;
    bool object = false;
    int count = 0;
    for (auto element : outer) {
        od::value value;
        if (element.get(value) || ++count > 1) {
            fault = Fault::broken;
            break;
        }
        od::json_type type;
        object = value.type().get(type) == simdjson::SUCCESS && type == od::json_type::object;
        fault = nested(value, 1, nullptr);
        if (fault != Fault::none) break;
    }
    if (fault == Fault::none && count == 1) {
        const char* after = nullptr;
        if (doc.current_location().get(after) == simdjson::SUCCESS) fault = Fault::broken;
    }
    if (fault == Fault::none && count == 1 && !controls && !unclosed) return deep_ ? TOO_DEEP : NOT_AN_OBJECT;
    if (fault != Fault::overflow || !object) return NOT_AN_OBJECT;
    const std::string written(overflow_);
    if (controls) {
        // The line before the number: a control character outside a string
        // other than a blank, or any inside one, comes first.
        const std::size_t at = static_cast<std::size_t>(overflow_.data() - padded_.get()) - 1;
        const std::string_view before = text.substr(0, at);
        for (char c : before)
            if (static_cast<unsigned char>(c) < 0x20 && !is_blank(c)) return NOT_AN_OBJECT;
        std::string prefix = "[" + std::string(before) + "0";
        if (load(parser, prefix, doc) == simdjson::UNESCAPED_CHARS) return NOT_AN_OBJECT;
    }
    return NUMBER_OUT_OF_RANGE + written;
}

// The query of a line, read once for a run of lines that ask the same one.
const query::Query& line_query(const std::string& text) {
    thread_local std::string last;
    thread_local query::Query q;
    thread_local bool read = false;
    if (!read || text != last) {
        read = false;
        q = read_query(text);
        last = text;
        read = true;
    }
    return q;
}

void answer_error(std::string_view message, const std::function<void(std::string_view)>& out) {
    JsonWriter w;
    w.begin_object();
    w.key("error");
    w.string(message);
    w.end_object();
    out(w.view());
}

}  // namespace

void batch_line(std::string_view line, const std::function<void(std::string_view)>& out) {
    try {
        // Invalid UTF-8 is repaired first; a well-formed line is read where
        // it lies. A byte order mark before the line is no part of it.
        std::string repaired;
        std::string_view text = line;
        if (!is_valid_utf8(line)) text = repaired = to_valid_utf8(line);
        if (text.starts_with(BOM)) text.remove_prefix(BOM.size());
        // A whole value's reading ends at a NUL byte: outside a string the
        // line stops there, inside one (or a word) it is broken there.
        text = text.substr(0, text.find('\0'));
        thread_local LineReader reader;
        ChartParams params;
        std::string message;
        ParamMap extras;
        if (!reader.read(text, params, message, extras)) return answer_error(message, out);
        if (!extras.contains("query") && !extras.contains("patterns")) return write_document_from_params(params, out);
        // A line with a query is answered by its document and `match`, one
        // asking for patterns by its document and `patterns`; the query and
        // the switch are read after the birth, whose refusals come first.
        write_document_from_params(
            params,
            [&](JsonWriter& w, const core::Chart& chart) {
                const bool patterns = patterns_asked(extras);
                if (extras.contains("query")) {
                    const query::Query& q = line_query(pick(extras, "query"));
                    const query::Options options = read_query_options(extras);
                    w.key("match");
                    w.boolean(answer_query(q, chart, extras, options, false).match);
                }
                if (patterns) {
                    w.key("patterns");
                    write_patterns(w, chart, extras);
                }
            },
            out);
    } catch (const std::exception& e) {
        answer_error(e.what(), out);
    }
}

}  // namespace ziwei::app
