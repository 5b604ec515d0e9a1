// 格局: the classic patterns as queries of the chart query language, read
// from the table data/patterns.tsv (written from the list data/patterns.md)
// that the build carries in. A pattern has a primary form and labelled
// variants, each a query; a breaking condition (破格) read only where a form
// holds; a scope (命宫, 命宫 and 身宫 apart, a named palace, or the whole
// chart); and, unless it names its own layers, a reading on the decade and
// the year, where every palace and transformation word reads that layer.
// Nothing here says whether a pattern is good or bad: only what is there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/query/query.hpp"

namespace ziwei::app::query {

// One way a form is read: on a layer, and for a 命或身 form either on 命宫
// or with every 命宫 read as 身宫.
struct PatternReading {
    Layer layer = Layer::natal;
    bool body = false;
    Query query;
    std::optional<Query> broken;
    // The same two as nodes of the table's joined query (PatternTable), -1 for no broken.
    bool timed = false;  // in PatternTable::timed: it reads a layer
    int root = -1;
    int broken_root = -1;
};

// One form of a pattern: the primary (empty label) or a variant.
struct PatternForm {
    std::string name;
    std::string label;
    std::string scope;        // 命, 命或身, a palace name, 全盘, or the layers a timing pattern names
    bool natal_only = false;  // not re-read per layer
    bool user = false;        // one of the user's own patterns
    std::vector<PatternReading> readings;
};

// A table's forms, and every reading's query and breaking condition joined
// into one query for the readings that read no layer and one for those that
// do, so a chart is read once for the whole table.
struct PatternTable {
    std::vector<PatternForm> forms;
    Query natal;
    Query timed;
};

// The forms of a table in the program's tab-separated layout (name, label,
// scope, layers, query, broken). Throws QueryError naming the row of a query
// that does not read.
PatternTable read_pattern_table(std::string_view tsv);
// The built-in table, read once.
const PatternTable& builtin_patterns();

// A pattern of the user's own: a name and a query read on the whole chart
// and, as a built-in one is, again on the decade and the year.
struct UserPattern {
    std::string name;
    std::string query;
    friend bool operator==(const UserPattern&, const UserPattern&) = default;
};

inline constexpr std::size_t USER_PATTERN_NAME_MAX = 20;  // characters

// Why a user pattern cannot be kept: the field at fault ("name" or "query")
// and the message for the user.
struct PatternRefusal {
    std::string field;
    std::string message;
};

// The refusal of `p` beside `others` (the user's other patterns): an empty
// or overlong name, a name a built-in or another user pattern has, a query
// that does not read (its message says at which character). None when it can be kept.
std::optional<PatternRefusal> check_user_pattern(const UserPattern& p, const std::vector<UserPattern>& others);

// The built-in table with the user's patterns after it, each marked as the
// user's; a kept query that no longer reads is passed over.
PatternTable with_user_patterns(const std::vector<UserPattern>& patterns);

// Where a form holds.
struct PatternHit {
    const PatternForm* form = nullptr;
    const PatternReading* reading = nullptr;
    const Query* query = nullptr;  // the joined query the evidence's terms index
    std::vector<Evidence> evidence;
    bool broken = false;
    std::vector<Evidence> broken_by;  // terms of the breaking condition that held
};

// Every form of the table that holds on the chart, natal readings first, then
// (with `layers`) the decade's and the year's. A reading the moment cannot
// answer (no `layers`, or past the last decade) is left out.
std::vector<PatternHit> find_patterns(const PatternTable& table, const core::Chart& chart, const core::Yunxian* layers);

// Where a reading was read: 命宫, 身宫, the named palace or 全盘.
std::string_view reading_palace(const PatternForm& form, const PatternReading& reading);

}  // namespace ziwei::app::query
