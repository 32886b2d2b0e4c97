#pragma once

// One YAML document read into a JSON value. Plain scalars resolve by the
// YAML 1.2 core schema ("yes" and "on" stay texts), quoted scalars are
// texts, the standard tags (!!str, !!int, !!float, !!bool, !!null) are
// honoured, and mapping keys are taken as texts. Aliases are expanded, so
// their expansion is bounded, as is nesting: past either the text is
// refused, whatever its size.

#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tidewharf::core::k8s {

// The reader's refusal: the text is no YAML, holds several documents, or
// is more than a JSON value may be.
class YamlReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The JSON reader's nesting limit, and how many nodes a document may
// expand to through its aliases.
inline constexpr int kYamlMaxDepth = 128;
inline constexpr std::size_t kYamlMaxNodes = 1'000'000;

// The document's value; null for a text without a document (empty, or
// only comments). Throws YamlReadError.
nlohmann::json yaml_value(std::string_view text);

}  // namespace tidewharf::core::k8s
