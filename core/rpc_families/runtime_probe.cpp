/*
 * Asks an engine for its version and derives the connection's runtime context from the answer
 * together with the client's endpoint address. A failed request or a failed reading ends the probe
 * with a dispatch error, so no context is guessed from the address alone.
 */
#include "core/rpc_families/runtime_probe.hpp"

#include <optional>

#include "core/engine/engine_call.hpp"
#include "core/host_resolver/engine_kind.hpp"
#include "core/rpc/dispatch_error.hpp"

namespace tidewharf::core::rpc_families {

namespace asio = boost::asio;
namespace hr = core::host_resolver;

asio::awaitable<hr::RuntimeContext> connect_engine_client(hr::CallEngine engine) {
  const std::string address = hr::docker_client_endpoint(engine.client);
  std::optional<hr::EngineVersionAnswer> version;
  std::optional<core::error::CoreApiError> failed;
  try {
    // A named request: a braced temporary inside co_await is destroyed twice
    // by this compiler.
    core::engine::EngineRequest request{.target = "/version"};
    nlohmann::json answer = co_await core::engine::docker_json(engine.engine, std::move(request));
    version = core::engine::read_reply<hr::EngineVersionAnswer>(engine.engine, answer);
  } catch (const core::error::CoreApiError& e) {
    failed = e;
  }
  // Past this line the request and its reading have both succeeded.
  if (failed) throw core::rpc::rpc_error_from_engine_error(*failed);
  co_return hr::detect_runtime_context(ipc::RuntimePreference::Auto, address, version, true);
}

}  // namespace tidewharf::core::rpc_families
