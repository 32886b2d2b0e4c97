#pragma once

// Which engine a resolved connection talks to, asked of the engine itself
// each time: compose, the tunnels and the stream endpoint pick their
// commands by it.

#include <boost/asio/awaitable.hpp>

#include "core/host_resolver/call_engine.hpp"
#include "core/host_resolver/runtime_records.hpp"

namespace tidewharf::core::rpc_families {

// The connection's context from the engine's GET /version answer, with the
// preference "auto"; an answer that names no engine leaves the address
// (the socket path, the default one included, or the URL) to decide.
// Throws RpcDispatchError (a core error: the request or its reading failed).
boost::asio::awaitable<core::host_resolver::RuntimeContext> connect_engine_client(
    core::host_resolver::CallEngine engine);

}  // namespace tidewharf::core::rpc_families
