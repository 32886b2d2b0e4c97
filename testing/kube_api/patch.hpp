#pragma once

// The patch forms the API takes: JSON merge patches, JSON patches, and a
// strategic merge that merges the lists a real server keys by a field
// (containers by name, ports by number...) and knows "$patch" directives.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tidewharf::testing::kube_api {

// The field that keys the elements of a list under `field` ("containers"
// -> "name"), judged from one of its elements; none for an atomic list.
std::optional<std::string> merge_key(const std::string& field, const nlohmann::json& element);

// `patch` merged into `live`, lists with a merge key merged element by
// element ("$patch": "delete" removes one, "$patch": "replace" replaces the
// whole map or list), null removing a field.
nlohmann::json strategic_merge(nlohmann::json live, const nlohmann::json& patch);

// Applies the body of a PATCH of the given content type; throws the 4xx a
// real server gives for a malformed or failing patch or an unknown type.
nlohmann::json apply_patch(const nlohmann::json& live, const std::string& content_type,
                           const std::string& body);

}  // namespace tidewharf::testing::kube_api
