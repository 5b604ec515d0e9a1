// Each time layer's palaces said by the natal palace they fall on: the fact
// an assistant reading a chart most often gets wrong ("流年命宫 = 本命夫妻宫").
// Read from the layers' own palace names and the chart's palaces; nothing is
// worked out again.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/models.hpp"
#include "core/yunxian.hpp"

namespace ziwei::app {

// {decade, minor, year, month, day, hour}: each an array of the layer's
// twelve palaces from its 命宫 on, [{name, branch, natal}, …] (`natal` the
// natal palace on that branch), or null for a layer the moment has not (the
// decade past the last one, the hour without a clock time).
nlohmann::ordered_json natal_palaces_json(const core::Chart& chart, const core::Yunxian& layers);

// The same as lines, a layer a block:
//   流年 命宫在亥
//   流年命宫 = 本命夫妻宫（亥）
//   流年兄弟宫 = 本命子女宫（戌）
//   …
// ending with a line feed.
std::string natal_palaces_text(const core::Chart& chart, const core::Yunxian& layers);

}  // namespace ziwei::app
