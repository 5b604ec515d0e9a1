// One `ziwei-cast --batch` line: reading, casting and writing together. Every
// input gets exactly one answer, which is a JSON object.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/doc/batch.hpp"
#include "require.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    int answers = 0;
    ziwei::app::batch_line(line, [&](std::string_view out) {
        ++answers;
        auto value = nlohmann::ordered_json::parse(out, nullptr, false);
        require(!value.is_discarded() && value.is_object());
    });
    require(answers == 1);
    return 0;
}
