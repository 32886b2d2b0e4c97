#pragma once

// The engine's container listing, read into typed summaries.

#include <boost/asio/awaitable.hpp>
#include <vector>

#include "core/container/container_model.hpp"
#include "core/engine/client.hpp"
#include "core/engine/container_calls.hpp"
#include "ipc_types/container.hpp"

namespace tidewharf::core::container {

// `all` and `size` false when absent, `limit` only when given, no filters
// sent as an empty map.
engine::ContainerListOptions list_containers_options(const ipc::ListContainersParams& params);

// Every name loses all of its leading "/"; summaries without names, and
// everything else, stay as they are.
void strip_container_name_slashes(std::vector<ContainerSummary>& summaries);

// GET /containers/json, in the engine's order, names stripped. Throws
// CoreApiError (Docker); a failure gives no partial list.
boost::asio::awaitable<std::vector<ContainerSummary>> engine_list_containers(engine::EngineClient& client,
                                                                            ipc::ListContainersParams params);

}  // namespace tidewharf::core::container
