#include "app/doc/batch.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <system_error>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/doc/document.hpp"
#include "app/util/json.hpp"
#include "app/util/text.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* NOT_AN_OBJECT = "输入行不是 JSON 对象";
constexpr const char* TOO_DEEP = "输入行嵌套过深";
constexpr const char* NUMBER_OUT_OF_RANGE = "输入行中的数值超出范围：";

// The reader's code for a number too large for a double ("1e400").
constexpr int NUMBER_OVERFLOW = 406;

// Reads a line's members straight into parameters, without building the
// value. A member whose value is an array or an object (its parameter is
// that value's JSON text) is left to the general reading; so is a line that
// is not a flat object, which may be an error or nest too deep.
struct FlatObject : nlohmann::json_sax<Json> {
    ParamMap params;
    std::string key_name;
    int depth = 0;

    // Later members of the same name replace earlier ones, as in the value.
    bool put(std::string text) {
        if (text.empty()) {
            params.erase(key_name);
            return true;
        }
        // The name is read anew before every member: it can be given away.
        std::vector<std::string>& values = params.try_emplace(std::move(key_name)).first->second;
        values.clear();
        values.push_back(std::move(text));
        return true;
    }
    // A value below the top level: stop, the general reading takes the line.
    static bool nested() { return false; }
    bool null() override {
        params.erase(key_name);
        return depth == 1;
    }
    bool boolean(bool b) override { return depth == 1 ? put(b ? "true" : "false") : nested(); }
    template <class N>
    bool integer(N n) {
        if (depth != 1) return nested();
        char buf[32];
        return put(std::string(buf, std::to_chars(buf, buf + sizeof buf, n).ptr));
    }
    bool number_integer(number_integer_t n) override { return integer(n); }
    bool number_unsigned(number_unsigned_t n) override { return integer(n); }
    bool number_float(number_float_t v, const string_t&) override {
        if (depth != 1) return nested();
        char buf[JSON_NUMBER_BOUND];
        return put(std::string(buf, write_json_double(buf, v)));
    }
    bool string(string_t& s) override { return depth == 1 ? put(std::move(s)) : nested(); }
    bool binary(binary_t&) override { return nested(); }
    bool start_object(std::size_t) override { return ++depth == 1 ? true : nested(); }
    bool key(string_t& k) override {
        key_name = std::move(k);
        return true;
    }
    bool end_object() override {
        --depth;
        return true;
    }
    bool start_array(std::size_t) override { return nested(); }
    bool end_array() override { return nested(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return nested();
    }
};

// The quick reading of the usual line: a flat object whose values are
// strings without \u escapes or control characters, integers written
// plainly, decimals within range, true, false or null. It gives the
// parameters FlatObject gives for such a line, as ChartParams: each value
// a view of the line itself where it stands there as it is, else of text
// of its own (`own`, one per field). Members of other names are read and
// left, as the chart reading leaves them. For any other line it gives up
// (false) and leaves the line to FlatObject and the general reading.
class QuickObject {
public:
    using Own = std::array<std::string, ChartParams::FIELD_COUNT>;
    QuickObject(std::string_view text, Own& own) : p_(text.data()), end_(text.data() + text.size()), own_(own) {}

    bool read(ChartParams& params) {
        space();
        if (!take('{')) return false;
        space();
        if (!take('}')) {
            std::string key;
            for (;;) {
                std::string_view name;
                if (!string(key, name)) return false;
                space();
                if (!take(':')) return false;
                space();
                if (!value(params, ChartParams::field_of(name))) return false;
                space();
                if (take('}')) break;
                if (!take(',')) return false;
                space();
            }
        }
        space();
        return p_ == end_;
    }

private:
    void space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    bool take(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    bool word(std::string_view w) {
        if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
        p_ += w.size();
        return true;
    }

    // Past the bytes a string holds as they are: up to a quote, a backslash,
    // a control character or the end. Eight bytes at a time while none of
    // them is one of those.
    void plain_run() {
        constexpr std::uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
        const auto has_zero_byte = [](std::uint64_t v) { return ((v - ONES) & ~v & HIGH) != 0; };
        while (end_ - p_ >= 8) {
            std::uint64_t v;
            std::memcpy(&v, p_, sizeof v);
            // A byte below 0x20 is one with none of the top three bits.
            if (has_zero_byte(v & (ONES * 0xE0)) || has_zero_byte(v ^ (ONES * '"')) ||
                has_zero_byte(v ^ (ONES * '\\')))
                break;
            p_ += 8;
        }
        while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
    }

    // A string (the text is valid UTF-8 already) as `out`: a view of the
    // line when it has no escape, else of `buffer`, which takes its text.
    bool string(std::string& buffer, std::string_view& out) {
        if (!take('"')) return false;
        const char* start = p_;
        plain_run();
        if (p_ != end_ && *p_ == '"') {
            out = std::string_view(start, static_cast<std::size_t>(p_ - start));
            ++p_;
            return true;
        }
        buffer.assign(start, p_);
        for (;;) {
            if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
            if (*p_++ == '"') {
                out = buffer;
                return true;
            }
            if (p_ == end_) return false;
            switch (*p_++) {
                case '"': buffer.push_back('"'); break;
                case '\\': buffer.push_back('\\'); break;
                case '/': buffer.push_back('/'); break;
                case 'b': buffer.push_back('\b'); break;
                case 'f': buffer.push_back('\f'); break;
                case 'n': buffer.push_back('\n'); break;
                case 'r': buffer.push_back('\r'); break;
                case 't': buffer.push_back('\t'); break;
                default: return false;  // \u and anything else: the general reading
            }
            const char* run = p_;
            plain_run();
            buffer.append(run, p_);
        }
    }

    // A number as FlatObject writes it: an integer's digits (a view of the
    // line), a decimal as write_json_double writes the nearest double (in `buffer`).
    bool number(std::string& buffer, std::string_view& out) {
        const char* start = p_;
        if (p_ != end_ && *p_ == '-') ++p_;
        const char* digits = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        const std::size_t count = static_cast<std::size_t>(p_ - digits);
        if (count == 0 || (count > 1 && *digits == '0')) return false;
        const bool integer = p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
        if (integer) {
            // Within 18 digits, and not "-0" (read as 0): the text is the number.
            if (count > 18 || (*digits == '0' && digits != start)) return false;
            out = std::string_view(start, static_cast<std::size_t>(p_ - start));
            return true;
        }
        if (take('.')) {
            const char* fraction = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
            if (p_ == fraction) return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            const char* exponent = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
            if (p_ == exponent) return false;
        }
        double v = 0;
        const auto [ptr, ec] = std::from_chars(start, p_, v);
        // Out of range either way (1e400, 1e-400): the general reading says how.
        if (ec != std::errc() || ptr != p_) return false;
        char buf[JSON_NUMBER_BOUND];
        buffer.assign(buf, write_json_double(buf, v));
        out = buffer;
        return true;
    }

    // The value of a member of field `field` (-1: a name the chart reading
    // does not read, whose value is read and left).
    bool value(ChartParams& params, int field) {
        std::string& buffer = field < 0 ? other_ : own_[static_cast<std::size_t>(field)];
        std::string_view text;
        if (p_ == end_) return false;
        if (*p_ == '"') {
            if (!string(buffer, text)) return false;
        } else if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
            if (!number(buffer, text)) return false;
        } else if (word("true")) {
            text = "true";
        } else if (word("false")) {
            text = "false";
        } else if (!word("null")) {
            return false;  // an array, an object or no value
        }
        // As FlatObject: a later member replaces an earlier one of its name,
        // and an empty text or null leaves the parameter absent.
        if (field >= 0) params.set(static_cast<ChartParams::Field>(field), text);
        return true;
    }

    const char* p_;
    const char* end_;
    Own& own_;
    std::string other_;  // the text of a value no field takes
};

// Why a line the general reading refused is not a chart request: read once
// more without keeping anything, noting whether the line starts as an object
// and where the reader stopped.
struct Diagnosis : nlohmann::json_sax<Json> {
    bool started = false;
    bool object = false;  // the line's value is an object
    bool failed = false;  // the line is not JSON
    std::string overflow;  // the number too large for a double, as written

    bool value() {
        started = true;
        return true;
    }
    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override {
        if (!started) object = true;
        return value();
    }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return value(); }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& e) override {
        failed = true;
        if (e.id == NUMBER_OVERFLOW) overflow = token;
        return false;
    }
};

// The message for a line that read_json refused: JSON too deep to read, an
// object holding a number out of range, or no JSON object at all.
std::string refusal(std::string_view text) {
    Diagnosis d;
    Json::sax_parse(text.begin(), text.end(), &d, nlohmann::detail::input_format_t::json, true, false);
    if (!d.failed) return TOO_DEEP;
    if (d.object && !d.overflow.empty()) return NUMBER_OUT_OF_RANGE + d.overflow;
    return NOT_AN_OBJECT;
}

// The general reading: the whole value, members whose values are arrays or
// objects given as their JSON text.
bool params_from_tree(std::string_view text, ParamMap& params, std::string& error) {
    auto value = read_json(text);
    if (!value) {
        error = refusal(text);
        return false;
    }
    if (!value->is_object()) {
        error = NOT_AN_OBJECT;
        return false;
    }
    for (auto it = value->begin(); it != value->end(); ++it) {
        const Json& v = it.value();
        if (v.is_null()) continue;
        std::string t = v.is_string() ? v.get<std::string>() : to_json_text(v);
        if (!t.empty()) params[it.key()].push_back(std::move(t));
    }
    return true;
}

void answer_error(const std::string& message, const std::function<void(std::string_view)>& out) {
    out(to_json_text(Json{{"error", to_valid_utf8(message)}}));
}

}  // namespace

void batch_line(std::string_view line, const std::function<void(std::string_view)>& out) {
    try {
        // Invalid UTF-8 is repaired first; a well-formed line is read where it lies.
        std::string repaired;
        std::string_view text = line;
        if (!is_valid_utf8(line)) text = repaired = to_valid_utf8(line);
        // The texts the quick reading makes are kept on the thread with their room.
        thread_local QuickObject::Own own;
        ChartParams quick;
        if (QuickObject(text, own).read(quick)) return write_document_from_params(quick, out);

        ParamMap params;
        FlatObject flat;
        if (Json::sax_parse(text.begin(), text.end(), &flat, nlohmann::detail::input_format_t::json, true, false) &&
            flat.depth == 0) {
            params = std::move(flat.params);
        } else {
            std::string error;
            if (!params_from_tree(text, params, error)) return answer_error(error, out);
        }
        write_document_from_params(params, out);
    } catch (const std::exception& e) {
        answer_error(e.what(), out);
    }
}

}  // namespace ziwei::app
