#pragma once

// What a list request to the cluster carries besides the resource, and the
// field-selector texts the operations build.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidewharf::core::k8s {

struct ListParams {
  std::optional<std::string> field_selector;
  std::optional<std::string> label_selector;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> resource_version;
  friend bool operator==(const ListParams&, const ListParams&) = default;
};

// A value inside a field selector: the selector grammar's own escapes for
// "\", "," and "=", so a name can never add a term of its own.
std::string escape_field_selector_value(std::string_view value);

// "k1=v1,k2=v2" with every value escaped.
std::string field_selector(const std::vector<std::pair<std::string_view, std::string_view>>& terms);

// List parameters with only a field selector.
ListParams by_field_selector(std::string selector);

// The events of one object: "involvedObject.name={}" and, when a kind is
// given, ",involvedObject.kind={}".
ListParams object_events_field_selector(std::string_view name, std::optional<std::string_view> kind = std::nullopt);

}  // namespace tidewharf::core::k8s
