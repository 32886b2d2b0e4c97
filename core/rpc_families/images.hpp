#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/rpc/context.hpp"

namespace tidewharf::core::rpc_families {

// The image family on the host's engine, through the core image handler;
// an export writes its partial file down in `export_journal`, the calling
// program's folder (core/image/export_journal.hpp).
boost::asio::awaitable<nlohmann::json> dispatch_images(std::filesystem::path export_journal,
                                                       core::rpc::HostTarget target,
                                                       core::rpc::ImageRpcRequest request);

}  // namespace tidewharf::core::rpc_families
