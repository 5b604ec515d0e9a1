// A reply of the cloud service as the client sorts it: the first two bytes
// pick the HTTP status, the rest is the body. Every input ends as a result
// (an object with text `msg` and object `data`), a refusal or an
// unreachable service; nothing else may escape.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/cloud/cloud_transport.hpp"
#include "app/util/text.hpp"
#include "require.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ziwei::app::cloud;
    using detail::classify_reply;
    if (size < 2) return 0;
    const int status = 100 + (data[0] << 8 | data[1]) % 500;
    std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
    try {
        const Json result = classify_reply(status, body);
        require(status >= 200 && status <= 299);
        require(result.is_object() && result.at("msg").is_string() && result.at("data").is_object());
    } catch (const CloudUnreachable& e) {
        require(e.code() == -1 && e.data().empty());
    } catch (const CloudError& e) {
        require(e.data().is_object());
        require(ziwei::app::to_valid_utf8(e.what()) == e.what());
        require(e.code() != 0 || (status >= 200 && status <= 299));
    }
    return 0;
}
