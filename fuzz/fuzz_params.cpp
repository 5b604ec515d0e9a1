// build_from_params with arbitrary parameters: it either casts or fails with
// an error carrying a message, and its text form equals the value's.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "app/doc/document.hpp"
#include "app/util/json.hpp"
#include "app/http/http_parse.hpp"
#include "require.hpp"
#include "base/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    // The input is read as a query string, so the fuzzer can reach every
    // parameter by name ("date=…&calendar=lunar&…").
    ziwei::app::ParamMap params = ziwei::app::parse_query(in);
    std::string value_text, error_text;
    try {
        value_text = ziwei::app::to_json_text(ziwei::app::build_from_params(params));
    } catch (const ziwei::Error& e) {
        error_text = e.what();
        require(!error_text.empty());  // every failure carries its message
    }
    std::string streamed, streamed_error;
    try {
        streamed = ziwei::app::document_text_from_params(params);
    } catch (const ziwei::Error& e) {
        streamed_error = e.what();
    }
    require(streamed == value_text && streamed_error == error_text);
    return 0;
}
