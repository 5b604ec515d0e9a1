// Reading what arrives over HTTP: request targets, query strings, form and
// JSON bodies, Content-Length. These are the exact rules the routes use;
// they are public so that tests and fuzzers can call them directly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/util/params.hpp"
#include "app/util/percent.hpp"

namespace ziwei::app {

// The path part of a request target (query and fragment cut off, nothing decoded).
std::string_view target_path(std::string_view target);
// The query part of a request target ("" when there is none).
std::string_view target_query(std::string_view target);
// A query string or form body: split at "&" only, each pair at its first
// "="; "+" is a blank and escapes are decoded as UTF-8 (invalid -> U+FFFD).
// Pairs without "=" and pairs with an empty value are dropped.
ParamMap parse_query(std::string_view query);
// A form body: its bytes decoded as UTF-8 with replacement, then parse_query.
ParamMap parse_form(std::string_view body);
// One Content-Length value as a byte count: a whole number (Unicode blanks
// around it and a leading "+" allowed, as read_integer reads it) that is not
// negative; 0 is an empty body. A number beyond the 64-bit range gives
// SIZE_MAX, which is over any limit. nullopt for anything else.
std::optional<std::size_t> parse_content_length(std::string_view value);
// The body length that a request's Content-Length headers state: 0 when
// there is none; else every value must read with parse_content_length and
// all must agree, or there is no length (nullopt).
std::optional<std::size_t> stated_body_length(const std::vector<std::string>& values);
// A JSON body as an object: text that is not JSON, JSON nested deeper than
// MAX_JSON_DEPTH, or JSON whose top level is not an object gives an empty
// object. Never throws.
nlohmann::ordered_json parse_json_object(std::string_view body);
}  // namespace ziwei::app
