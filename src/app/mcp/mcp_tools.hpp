// The tools the MCP server offers: one table, an entry a tool (its name,
// what it is for, the JSON Schema of its arguments, and the function that
// answers it). Each tool answers with the function of the route that gives
// the same answer on the local service, so a tool and its route never
// differ: cast_chart is /api/chart with the text of /api/text, time_layers
// /api/luck, flying /api/flying, pair /api/pair with the text of its
// format=text, query /api/query, find_births the lines of POST /api/find,
// compare_hours /api/hours, history_search /api/charts, history_get
// /api/charts/{id}, history_save the local part of POST /api/charts.
#pragma once

#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/util/params.hpp"

namespace ziwei::app::mcp {

// What a tool answers: the text an assistant reads, and the same answer as
// a JSON object (the matching route's reply) for a client that reads the
// structure.
// NOLINTNEXTLINE(bugprone-exception-escape): its moves move a string and a Json, neither of which allocates
struct ToolAnswer {
    std::string text;
    nlohmann::ordered_json structured;
};

struct Tool {
    std::string_view name;
    std::string_view title;
    std::string_view description;
    nlohmann::ordered_json input_schema;  // a JSON Schema of type "object"
    bool read_only = true;                // false: offered only with --allow-write
    // Answers the arguments as read_arguments made them into parameters.
    // Throws (ziwei::Error or any std::exception) with the message for the
    // user when the values cannot be answered: a tool error, not a crash.
    std::function<ToolAnswer(const ParamMap&)> run;
};

// Every tool, in the order tools/list gives them.
std::span<const Tool> tools();

// Arguments that the tool's schema does not take: an unknown name, a value
// of another type, an integer out of its range, a required one missing.
// The message names the argument, in Chinese.
class BadArguments : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments of a call (an object; null or absent is none) as the
// parameters the routes read: a string as it is, a number as its JSON text,
// null as absent, an empty string as absent (as in a query), an object's
// members as "{name}.{member}" (pair's a.date). Throws BadArguments.
ParamMap read_arguments(const nlohmann::ordered_json& arguments, const Tool& tool);

}  // namespace ziwei::app::mcp
