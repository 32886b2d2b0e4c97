#pragma once

// The install of the tunnel executable as a task that reports each step
// into a progress channel, for the daemon's stream and the desktop's.

#include <boost/asio/awaitable.hpp>

#include "core/error/core_api_error.hpp"
#include "core/streaming/progress_channel.hpp"
#include "core/tunnel/binary.hpp"
#include "ipc_types/tunnel_calls.hpp"

namespace tidewharf::core::tunnel {

using InstallSender = streaming::ProgressSender<ipc::TunnelInstallProgress, error::CoreApiError>;

// The steps go out as they happen (offered: a consumer that stalls loses
// some, never their order); the completion, or the failure, waits for room.
boost::asio::awaitable<void> cloudflared_install_task(CloudflaredBinaryContext context, InstallSender progress);

}  // namespace tidewharf::core::tunnel
