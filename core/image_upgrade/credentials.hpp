#pragma once

// The login stored for the registry of an image reference, read from the
// saved registries. Only reads; the secret comes back exactly as stored.

#include <SQLiteCpp/Database.h>

#include <optional>
#include <string_view>

#include "ipc_types/image_transfer.hpp"

namespace tidewharf::core::image_upgrade {

// The first login of the one saved registry that applies: for the kinds
// named by their own address ("custom", "azure_cr", "aws_ecr") the first
// whose url has the server's scheme, host and port; for the fixed services
// the only saved registry of that kind (none when there are several).
// `serveraddress` is the saved registry's url. Throws ImageUpgradeError
// Database with the failing step's text.
std::optional<ipc::RegistryCredentialParams> lookup_registry_credentials(SQLite::Database& db,
                                                                          std::string_view image_ref);

}  // namespace tidewharf::core::image_upgrade
