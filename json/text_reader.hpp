#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "json/error.hpp"

namespace tidewharf::json {

// Nesting of arrays and objects deeper than this fails with
// "recursion limit exceeded".
inline constexpr int max_depth = 128;

// Reads one JSON document (RFC 8259, strict) into a value tree. Objects keep
// one member per key, the last of repeated keys winning. Numbers keep their
// kind: a non-negative integer is unsigned, a negative one signed, and a
// number with a fraction or an exponent (or -0, or an integer beyond 64
// bits) floating point. Only white space may follow the document.
// Throws Error with the reader's fixed texts and the position.
nlohmann::json parse(std::string_view text);

// The same, keeping the members of objects in document order (a repeated key
// keeps its first place and its last value).
nlohmann::ordered_json parse_ordered(std::string_view text);

}  // namespace tidewharf::json
