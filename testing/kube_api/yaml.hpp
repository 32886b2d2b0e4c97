#pragma once

// Seed files: YAML documents (or JSON, which is YAML too) read as the JSON
// objects the API stores.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tidewharf::testing::kube_api {

// Every non-empty document of the text; a "kind: List" document gives its
// items. Throws std::runtime_error naming the problem on bad YAML.
std::vector<nlohmann::json> parse_yaml_documents(const std::string& text);

}  // namespace tidewharf::testing::kube_api
