#include "app/doc/batch.hpp"

#include <charconv>
#include <exception>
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
        const std::string text = to_valid_utf8(line);
        FlatObject flat;
        ParamMap params;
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
