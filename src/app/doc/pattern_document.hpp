// The 格局 reply, as the patterns route, the command-line caster and the
// batch give it: a birth read as the chart route reads it and, with `at`
// (as the time-layer route reads it), its decade and year. Answered as
// {"patterns": [{name, variant, layer, palace, broken, broken_by, evidence}, …]}:
// every form that holds, natal first; `variant` is the variant's label (null
// for the primary form), `layer` 本命/大限/流年, `palace` where it was read
// (命宫, 身宫, a named palace, 全盘), `broken_by` and `evidence` as the query
// route writes evidence. A pattern of the user's own has "user": true after
// its name. No form is judged.
#pragma once

#include <string>

#include "app/query/patterns.hpp"
#include "app/util/json_writer.hpp"
#include "app/util/params.hpp"
#include "core/models.hpp"
#include "core/yunxian.hpp"

namespace ziwei::app {

// The "patterns" array of the chart, with its layers at `at` when given.
void write_patterns(JsonWriter& w, const core::Chart& chart, const ParamMap& params,
                    const query::PatternTable& table = query::builtin_patterns());

// The 格局 section of the text chart: "格局", then under each layer's name
// (本命, 大限, 流年) a line a form: "  日月同宫（命宫）：太阳 命宫丑、太阴 命宫丑",
// with "；破格：…" and the stars that broke it; "  （无）" when none forms. A
// pattern of the user's own says so: "  廉贞禄存（全盘，自定）：…".
std::string patterns_text(const core::Chart& chart, const core::Yunxian* layers,
                          const query::PatternTable& table = query::builtin_patterns());

// Throws ziwei::Error with the message for the user.
std::string patterns_reply_from_params(const ParamMap& params,
                                       const query::PatternTable& table = query::builtin_patterns());

}  // namespace ziwei::app
