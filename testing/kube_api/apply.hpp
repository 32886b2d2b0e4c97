#pragma once

// Server-side apply: who manages which field (metadata.managedFields, one
// entry per manager in the FieldsV1 form), conflicts with other managers
// unless forced, and fields a manager stops applying removed.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tidewharf::testing::kube_api {

// The object after `manager` applied `config` to `live` (none: it is
// created). Throws the 409 Conflict with one cause per contested field.
nlohmann::json server_side_apply(const std::optional<nlohmann::json>& live,
                                 const nlohmann::json& config, const std::string& manager,
                                 bool force);

}  // namespace tidewharf::testing::kube_api
