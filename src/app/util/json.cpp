/*
 * Turns JSON text into a value tree and a tree back into text. Reading goes over the text twice,
 * first to measure the nesting without building anything and then to build the value, so text that
 * nests too deep never becomes a tree. Both writing functions walk the tree with the same
 * recursive put_value and differ only in how they set up the JsonWriter.
 */
#include "app/util/json.hpp"

#include "app/util/json_writer.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;

// Writes a value tree through the writer, members in their order.
void put_value(JsonWriter& w, const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: w.null(); break;
        case Json::value_t::boolean: w.boolean(v.get_ref<const Json::boolean_t&>()); break;
        case Json::value_t::string: w.string(v.get_ref<const Json::string_t&>()); break;
        case Json::value_t::number_integer:
            w.number(static_cast<long long>(v.get_ref<const Json::number_integer_t&>()));
            break;
        case Json::value_t::number_unsigned:
            w.number(static_cast<unsigned long long>(v.get_ref<const Json::number_unsigned_t&>()));
            break;
        case Json::value_t::number_float: w.number(v.get_ref<const Json::number_float_t&>()); break;
        case Json::value_t::array:
            w.begin_array();
            for (const auto& item : v) put_value(w, item);
            w.end_array();
            break;
        case Json::value_t::object:
            w.begin_object();
            for (auto it = v.begin(); it != v.end(); ++it) {
                w.key(it.key());
                put_value(w, it.value());
            }
            w.end_object();
            break;
        // JSON text has no form for these two kinds, so null stands in their place.
        case Json::value_t::binary:
        case Json::value_t::discarded: w.null(); break;
    }
}

}  // namespace

std::string to_json_text(const nlohmann::ordered_json& value) {
    JsonWriter w;
    put_value(w, value);
    return w.str();
}

std::string to_json_text_indented(const nlohmann::ordered_json& value, int indent, char fill) {
    // A negative indent would select the writer's one-line form, so it becomes 0: line breaks
    // without blanks.
    JsonWriter w(indent < 0 ? 0 : indent, fill);
    put_value(w, value);
    return w.str();
}

namespace {

// A reading pass that only measures nesting, stopping at the first level
// too deep; the library builds the value in a second pass only when this
// one succeeds.
struct DepthCheck : JsonPass {
    int depth = 0;
    // With the limit at 64, the 64th open level passes and the 65th returns false, which ends the
    // parse. Siblings do not add up, since close lowers the count again: [[],[]] reaches 2.
    bool open() { return ++depth <= MAX_JSON_DEPTH; }
    bool close() {
        --depth;
        return true;
    }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
};

}  // namespace

std::optional<Json> read_json(std::string_view text) {
    DepthCheck check;
    // The true refuses further text after the value, the false refuses comments.
    if (!Json::sax_parse(text.begin(), text.end(), &check, nlohmann::detail::input_format_t::json, true, false))
        return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace ziwei::app
