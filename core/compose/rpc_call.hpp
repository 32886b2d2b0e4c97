#pragma once

// The seven unary compose methods of the RPC interface, served the same
// way by every server: they differ only in how the host's engine kind is
// learned and where the stacks folder lies.

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/host_resolver/call_engine.hpp"
#include "core/rpc/requests/engine_resources.hpp"
#include "json/value_or_text.hpp"

namespace tidewharf::core::compose {

struct ComposeRpcHost {
  host_resolver::CallEngine target;
  // The engine's context (kind and API version), asked only by the methods
  // that run the command line. May throw whatever its server reports.
  std::function<boost::asio::awaitable<host_resolver::RuntimeContext>()> runtime;
  // The data folder's "compose-stacks"; none when there is no data folder.
  std::optional<std::filesystem::path> stacks;
  std::vector<std::filesystem::path> known_folders;
};

// The stacks folder of a data folder.
std::filesystem::path compose_stacks_dir(const std::filesystem::path& data_dir);

// The stacks folder when there is one, else CoreApiError Other "resolve app
// data directory: OS user data_dir unavailable".
const std::filesystem::path& required_stacks_dir(const std::optional<std::filesystem::path>& stacks);

// The method's answer as JSON text (listing and deployment in their
// records' member order, the other methods a JSON string). Throws
// CoreApiError; a missing stacks folder is Other "resolve app data
// directory: OS user data_dir unavailable", before any engine request.
boost::asio::awaitable<json::ValueOrText> compose_rpc_call(rpc::ComposeRpcRequest request, ComposeRpcHost host);

}  // namespace tidewharf::core::compose
