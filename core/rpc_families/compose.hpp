#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/compose/rpc_call.hpp"
#include "core/rpc/context.hpp"
#include <filesystem>

namespace tidewharf::core::rpc_families {

// The compose command line of a request host as both programs run it: on
// this machine, with the engine's kind asked of the engine, and the stacks
// under the serving program's data folder.
core::compose::ComposeRpcHost compose_rpc_host(const std::filesystem::path& data_dir, core::rpc::HostTarget target);

// The seven unary compose methods on the request host.
boost::asio::awaitable<json::ValueOrText> dispatch_compose(const std::filesystem::path& data_dir, core::rpc::HostTarget target,
                                                           core::rpc::ComposeRpcRequest request);

}  // namespace tidewharf::core::rpc_families
