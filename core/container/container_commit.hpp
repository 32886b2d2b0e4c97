#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/engine/client.hpp"
#include "core/engine/url.hpp"
#include "ipc_types/container.hpp"

namespace tidewharf::core::container {

// POST /commit with every option present: texts empty and pause true when
// not given; no changes are applied.
engine::Target commit_target(const ipc::CommitContainerParams& params);

// Makes an image of the container's file system; {Id} of the new image.
// Throws CoreApiError.
boost::asio::awaitable<nlohmann::json> commit_container(engine::EngineClient& client, ipc::CommitContainerParams params);

}  // namespace tidewharf::core::container
