#pragma once

// The catalogue of the local RPC interface: every method with its path,
// usage line, description, schema functions, host binding and flags. The
// routers register their routes from it, the request rules and the
// dispatcher look methods up in it, and the schema documents are made from
// it. It is built once from constant rows and never changes.

#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/rpc/descriptor.hpp"

namespace tidewharf::core::rpc {

// Keyed by method name in plain byte order (a name that is a prefix of
// another comes first), which is the order of every listing of methods.
using RpcCatalog = std::map<std::string_view, RpcDescriptor>;

// The whole catalogue; one immutable instance shared by all callers.
const RpcCatalog& build_rpc_catalog();

// The descriptor of exactly this name (case matters, nothing is trimmed).
std::optional<RpcDescriptor> take_rpc_descriptor(std::string_view name);

// Every method's route entry, in catalogue order.
std::vector<RpcRouteEntry> list_rpc_descriptors();

}  // namespace tidewharf::core::rpc
