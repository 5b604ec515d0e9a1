// The body of a 400 for a request the chart reader or a casting route
// refused: {"error": message}, and for a clock time that China's summer time
// lets be read two ways (DstChoiceNeeded) also the field it concerns and the
// readings to choose from, so that the page can offer them there:
// {"error", "field": "time", "dst_choices": [{"dst": "summer", "label":
// "钟表为夏令时（UTC+9）"}, {"dst": "standard", "label": "按标准时间（UTC+8）"}]}.
#pragma once

#include <exception>

#include <nlohmann/json.hpp>

namespace ziwei::app {

nlohmann::ordered_json refusal_json(const std::exception& e);

}  // namespace ziwei::app
