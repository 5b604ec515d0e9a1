// `ziwei-cast --batch`: one input line, a JSON object of chart parameters as
// the chart route takes them, becomes one output line, the chart document
// or {"error": message}. A line never stops the run: whatever it holds, it
// gets its own answer.
#pragma once

#include <functional>
#include <string_view>

namespace ziwei::app {

// Hands the answer to `line` (without a line end) to `out`, as a view that
// is valid during the call only. Parameter values are taken as a query
// would carry them: strings as they are, numbers and booleans as their JSON
// text, null as absent. Never throws.
void batch_line(std::string_view line, const std::function<void(std::string_view)>& out);

}  // namespace ziwei::app
