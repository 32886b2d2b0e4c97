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

// A write other than an apply: `manager` comes to own, through an Update
// entry, every field it set to something new, and the others lose them.
nlohmann::json record_update(const std::optional<nlohmann::json>& live, nlohmann::json written,
                             const std::string& manager);

}  // namespace tidewharf::testing::kube_api
