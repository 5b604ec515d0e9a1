// Reading what arrives over HTTP: request targets, query strings, form and
// JSON bodies, Content-Length. These are the exact rules the routes use;
// they are public so that tests and fuzzers can call them directly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/params.hpp"

namespace ziwei::app {

// The path part of a request target (query and fragment cut off, nothing decoded).
std::string_view target_path(std::string_view target);
// The query part of a request target ("" when there is none).
std::string_view target_query(std::string_view target);
// Percent escapes decoded to bytes ("%" not followed by two hex digits stays
// as it is); with `plus_as_blank`, "+" becomes " " first. No UTF-8 repair.
std::string percent_decode(std::string_view text, bool plus_as_blank);
// `text` as one path segment: every byte outside the unreserved set
// (letters, digits, "-", ".", "_", "~") percent-encoded, "/" included.
std::string percent_encode_segment(std::string_view text);
// A query string or form body: split at "&" only, each pair at its first
// "="; "+" is a blank and escapes are decoded as UTF-8 (invalid -> U+FFFD).
// Pairs without "=" and pairs with an empty value are dropped.
ParamMap parse_query(std::string_view query);
// A form body: its bytes decoded as UTF-8 with replacement, then parse_query.
ParamMap parse_form(std::string_view body);
// A Content-Length value as a byte count: nullopt when it is not a whole
// number or not above 0.
std::optional<std::size_t> parse_content_length(std::string_view value);
// A JSON body as an object: text that is not JSON, JSON nested deeper than
// MAX_JSON_DEPTH, or JSON whose top level is not an object gives an empty
// object. Never throws.
nlohmann::ordered_json parse_json_object(std::string_view body);
}  // namespace ziwei::app
