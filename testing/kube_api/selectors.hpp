#pragma once

// Label and field selectors as a list request carries them, parsed and
// matched the way a real server does. Parse errors and unknown fields are
// ApiErrors of code 400.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tidewharf::testing::kube_api {

struct Resource;

struct Requirement {
  enum class Op { Equals, NotEquals, In, NotIn, Exists, NotExists };
  std::string key;
  Op op = Op::Equals;
  std::vector<std::string> values;
  friend bool operator==(const Requirement&, const Requirement&) = default;
};
using Selector = std::vector<Requirement>;

Selector parse_label_selector(std::string_view text);
// Only "=", "==" and "!=", with "\" escaping "\", "," and "=" in values;
// every field must be one the kind selects on.
Selector parse_field_selector(std::string_view text, const Resource& resource);

bool matches_labels(const Selector& selector, const nlohmann::json& object);
bool matches_fields(const Selector& selector, const nlohmann::json& object);

}  // namespace tidewharf::testing::kube_api
