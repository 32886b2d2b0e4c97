#pragma once

// How many bytes lie under a host path, measured on the engine's side with
// `du -sb` in a short-lived read-only helper. Best effort: only the
// container's inspection can fail the call.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/engine/client.hpp"

namespace tidewharf::core::backup {

inline constexpr std::chrono::seconds kBindMountSizeLimit{30};

// The first white-space-separated piece of `du`'s output as a plain decimal
// u64 (one leading "+" allowed); 0 for anything else or nothing.
std::uint64_t parse_du_size(std::string_view output);

// Inspects the container (its failure is thrown as CoreApiError Docker,
// before any helper is made), then measures the host path within `limit`
// (the image check, the helper and the command). A failure or the limit
// gives 0; the helper is removed before the answer.
boost::asio::awaitable<std::uint64_t> estimate_bind_mount_size(engine::EngineClient& client, std::string container_name,
                                                               std::string host_path,
                                                               std::chrono::milliseconds limit = kBindMountSizeLimit);

}  // namespace tidewharf::core::backup
