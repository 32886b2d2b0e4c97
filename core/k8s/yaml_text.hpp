#pragma once

// A JSON value as one YAML document: mappings in the value's member order
// (ascending by key, or as inserted for an ordered value), sequences in order, and strings quoted wherever YAML
// would read them as another type, so the text reads back as the value.

#include <string>

#include <nlohmann/json.hpp>

namespace tidewharf::core::k8s {

// Throws std::exception when the emitter refuses the value.
std::string yaml_text(const nlohmann::json& value);
// The same with mappings in insertion order.
std::string yaml_text(const nlohmann::ordered_json& value);

}  // namespace tidewharf::core::k8s
