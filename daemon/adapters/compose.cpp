/*
 * Builds the host description that the core compose calls run with, and answers a compose request
 * by passing that description to the core and awaiting the result with core errors mapped.
 */
#include "daemon/adapters/compose.hpp"

#include "core/compose/cli_command.hpp"
#include "daemon/adapters/core_errors.hpp"
#include "daemon/adapters/runtime_probe.hpp"

namespace tidewharf::daemon::adapters {

core::compose::ComposeRpcHost compose_rpc_host(const DaemonContext& daemon, core::rpc::HostTarget target) {
  // Copied before target is moved into the result: the runtime callback owns its copy and can
  // connect after this function has returned.
  auto engine = target;
  return core::compose::ComposeRpcHost{
      .target = std::move(target),
      .runtime = [engine = std::move(engine)]() { return connect_engine_client(engine); },
      .stacks = core::compose::compose_stacks_dir(daemon.data_dir()),
      .known_folders = core::compose::known_install_folders()};
}

boost::asio::awaitable<json::ValueOrText> dispatch_compose(const DaemonContext& daemon, core::rpc::HostTarget target,
                                                           core::rpc::ComposeRpcRequest request) {
  auto host = compose_rpc_host(daemon, std::move(target));
  auto answer = co_await with_core_errors_mapped(core::compose::compose_rpc_call(std::move(request), std::move(host)));
  co_return answer;
}

}  // namespace tidewharf::daemon::adapters
