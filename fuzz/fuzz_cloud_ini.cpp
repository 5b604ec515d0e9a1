// cloud.ini as the cloud client reads it: any bytes give a configuration,
// with a base that has no trailing "/" when the file set one, and a
// time-out never below the floor.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/cloud/cloud_config.hpp"
#include "app/util/numbers.hpp"
#include "require.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ziwei::app::cloud;
    using detail::parse_cloud_ini;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const CloudConfig defaults{"https://default.example", DEFAULT_TIMEOUT};
    const CloudConfig config = parse_cloud_ini(in, defaults);
    require(config.timeout >= MIN_TIMEOUT);
    require(config.base == defaults.base || !config.base.ends_with('/'));
    if (auto n = ziwei::app::read_integer(in, ziwei::app::OutOfRange::fail))
        require(std::to_string(*n).size() <= in.size());
    return 0;
}
