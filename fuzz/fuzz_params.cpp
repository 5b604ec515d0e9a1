// build_from_params's text with arbitrary parameters: it either casts or
// fails with an error carrying a message, and a second cast of the same
// parameters (on a thread that now holds its kept chart and year tables)
// writes the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/doc/document.hpp"
#include "app/http/http_parse.hpp"
#include "base/error.hpp"
#include "require.hpp"

namespace {

struct Outcome {
    std::string text;
    std::string error;
};

Outcome cast(const ziwei::app::ParamMap& params) {
    Outcome o;
    try {
        o.text = ziwei::app::document_text_from_params(params);
    } catch (const ziwei::Error& e) {
        o.error = e.what();
        require(!o.error.empty());  // every failure carries its message
    }
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    // The input is read as a query string, so the fuzzer can reach every
    // parameter by name ("date=…&calendar=lunar&…").
    const ziwei::app::ParamMap params = ziwei::app::parse_query(in);
    const Outcome first = cast(params);
    const Outcome second = cast(params);
    require(first.text == second.text && first.error == second.error);
    require(first.text.empty() != first.error.empty());
    return 0;
}
