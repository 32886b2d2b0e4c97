#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/host_resolver/host_store.hpp"
#include "ipc_types/host.hpp"

namespace tidewharf::core::host_resolver {

// The SSH connection settings of a saved host, its stored credential decoded.
// Throws HostResolveError Other: "decode host credential: ...",
// "decode host credential utf8: ...", "invalid ssh auth_type '...'",
// "build remote client: ...". No message carries the secret.
ipc::RemoteClientConfig build_remote_client_config(const RemoteTarget& target);

}  // namespace tidewharf::core::host_resolver
