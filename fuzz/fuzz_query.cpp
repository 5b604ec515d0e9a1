// Query strings, form bodies, header values, JSON bodies and static paths:
// everything the local server reads from a request.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/http/http_parse.hpp"
#include "app/http/static_files.hpp"
#include "app/util/text.hpp"
#include "require.hpp"

namespace {

bool valid_utf8(const std::string& s) { return ziwei::app::to_valid_utf8(s) == s; }

const std::filesystem::path& web_dir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / "ziwei-fuzz-web";
        std::filesystem::create_directories(d / "css");
        return std::filesystem::canonical(d);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    using namespace ziwei::app;

    for (const auto& params : {parse_query(in), parse_form(in)}) {
        for (const auto& [name, values] : params) {
            require(valid_utf8(name));
            require(!values.empty());
            for (const auto& v : values) {
                require(!v.empty());  // empty values never enter the map
                require(valid_utf8(v));
            }
        }
    }

    std::string_view path = target_path(in), query = target_query(in);
    require(path.size() + query.size() <= in.size());
    require(percent_decode(in, false).size() <= in.size());

    // A length read back from its own digits is the same length.
    if (auto n = parse_content_length(in); n && *n != SIZE_MAX) require(parse_content_length(std::to_string(*n)) == n);
    require(parse_json_object(in).is_object());

    if (auto file = resolve_static_path(web_dir(), in)) {
        std::string s = file->string(), root = web_dir().string();
        require(s.compare(0, root.size(), root) == 0);  // never outside the web folder
    }
    return 0;
}
