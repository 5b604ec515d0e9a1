// The answer to a chart query as the query route, the command-line caster
// and the batch give it: a birth read as the chart route reads it, the query
// (`q`: the text form, or the JSON form when it begins with "{"), the moment
// its layer words read (`at`, as the time-layer route takes it) and the
// borrowing switch (`borrow=1`), answered as {"match": …, "evidence": [{term,
// stars: [{name, palace, branch}], palaces: [{name, branch}]}, …]}; each
// palace named by its natal name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/query/query.hpp"
#include "app/util/json_writer.hpp"
#include "app/util/params.hpp"
#include "core/models.hpp"

namespace ziwei::app {

// The query of `q`. Throws query::QueryError with the user's message; an
// empty query is "查询（q）不能为空".
query::Query read_query(std::string_view q);

// `borrow`: absent or "0" off, "1" on; throws ziwei::Error
// "借对宫（borrow）应为 0 或 1：{value}" for another value.
query::Options read_query_options(const ParamMap& params);

// The answer of `q` on the chart, reading its layers at `at` when the query
// needs them (throws query::QUERY_NEEDS_MOMENT's message without `at`, and
// the time-layer route's refusals of a bad `at`).
struct QueryAnswer {
    bool match = false;
    std::vector<query::Evidence> evidence;
};
QueryAnswer answer_query(const query::Query& q, const core::Chart& chart, const ParamMap& params,
                         const query::Options& options, bool with_evidence = true);

// The members "match" and "evidence" into an object `w` has open.
void write_query_answer(JsonWriter& w, const query::Query& q, const core::Chart& chart, const QueryAnswer& answer);
// An evidence array ([{term, stars, palaces}, …]) as the value of the key `w` has written.
void write_evidence(JsonWriter& w, const query::Query& q, const core::Chart& chart,
                    const std::vector<query::Evidence>& evidence);

// The whole reply of the query route from its parameters; `match` receives
// the answer. Throws ziwei::Error with the message for the user.
std::string query_reply_from_params(const ParamMap& params, bool* match = nullptr);

}  // namespace ziwei::app
