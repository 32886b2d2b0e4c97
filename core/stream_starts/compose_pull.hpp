#pragma once

// The start of the compose pull stream, as both local servers run it: the
// engine is asked for its kind (and, for a project named alone, for its
// containers), the project's files are found, and the pull's run is
// handed back at once.

#include <filesystem>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/compose/progress.hpp"
#include "core/rpc/context.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "ipc_types/compose.hpp"

namespace tidewharf::core::stream_starts {

// `stop` is the stream's close signal: a client that goes away kills the
// pull, and the lines already read still end the stream. Throws
// CoreApiError (an engine kind compose cannot run on, an unresolvable
// project, no docker program) and the runtime probe's RpcDispatchError
// before anything runs. Takes everything by value: callers hand the
// awaitable on before awaiting it.
boost::asio::awaitable<compose::ComposePullEvents> start_compose_pull_for_host(
    boost::asio::any_io_executor executor, std::filesystem::path data_dir, rpc::HostTarget target,
    ipc::ComposePullParams params, streaming::CancelReceiver stop);

}  // namespace tidewharf::core::stream_starts
