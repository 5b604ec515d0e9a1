// The steps both forms of a query (text and JSON) build a Query with, so
// that the two readings of one question give the same Query.
#pragma once

#include "app/query/query.hpp"

namespace ziwei::app::query::detail {

// The slot of a star (its index in core::stars::STARS) in q.stars, added when new.
int star_slot(Query& q, int star_index);
// A term's node, its layers and flights noted on the query.
int add_term(Query& q, Term t);
// A node of kind all/any/negate over `kids`.
int add_node(Query& q, Node::Kind kind, std::vector<int> kids);

}  // namespace ziwei::app::query::detail
