// The starter of the compose pull stream.

#include "core/compose/progress.hpp"
#include "core/compose/resolve.hpp"
#include "core/rpc_families/compose.hpp"
#include "daemon/stream_start.hpp"

namespace tidewharf::daemon {

boost::asio::awaitable<core::rpc::HttpResponse> start_compose_pull(StreamStart& start, ipc::ComposePullParams params,
                                                                   core::rpc::HostTarget target) {
  auto host = core::rpc_families::compose_rpc_host(start.daemon.data_dir(), target);
  core::host_resolver::RuntimeContext runtime = co_await host.runtime();
  core::compose::ComposeCli cli{target.client, std::move(runtime), host.known_folders};
  std::optional<std::string> service = params.service;
  auto command = co_await core::compose::compose_pull_command(cli, target.engine, *host.stacks, std::move(params));
  // The body's stop is the pull's cancel: a client that goes away kills the
  // pull, and the lines already read still end the stream.
  auto events = core::compose::start_compose_pull_stream(start.executor, std::move(command), std::move(service),
                                                         std::move(start.stop.receiver));
  co_return start.respond(std::move(events));
}

}  // namespace tidewharf::daemon
