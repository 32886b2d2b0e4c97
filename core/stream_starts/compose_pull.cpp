#include "core/stream_starts/compose_pull.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core/compose/resolve.hpp"
#include "core/rpc_families/compose.hpp"

namespace tidewharf::core::stream_starts {

boost::asio::awaitable<compose::ComposePullEvents> start_compose_pull_for_host(
    boost::asio::any_io_executor executor, std::filesystem::path data_dir, rpc::HostTarget target,
    ipc::ComposePullParams params, streaming::CancelReceiver stop) {
  auto host = rpc_families::compose_rpc_host(data_dir, target);
  host_resolver::RuntimeContext runtime = co_await host.runtime();
  compose::ComposeCli cli{target.client, std::move(runtime), host.known_folders};
  std::optional<std::string> service = params.service;
  auto command = co_await compose::compose_pull_command(cli, target.engine, *host.stacks, std::move(params));
  auto events = compose::start_compose_pull_stream(executor, std::move(command), std::move(service), std::move(stop));
  co_return events;
}

}  // namespace tidewharf::core::stream_starts
