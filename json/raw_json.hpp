#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tidewharf::json {

// A JSON value kept as its text, for values a record passes on without
// looking inside: reading checks only its syntax and builds nothing.
struct RawJson {
  std::string text;
  friend bool operator==(const RawJson&, const RawJson&) = default;
};

// A JSON value kept as the compact text its value tree writes (members in
// the byte order of their keys, no white space): written out as it stands,
// so a large document passes on without a tree or a second copy.
struct SortedJsonText {
  std::string text;
  friend bool operator==(const SortedJsonText&, const SortedJsonText&) = default;
};

// The value's text as SortedJsonText keeps it.
SortedJsonText sorted_json_text(const nlohmann::json& value);

}  // namespace tidewharf::json
