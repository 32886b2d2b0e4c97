#include "core/rpc_families/compose.hpp"

#include "core/compose/cli_command.hpp"
#include "core/rpc_families/core_errors.hpp"
#include "core/rpc_families/runtime_probe.hpp"

namespace tidewharf::core::rpc_families {

core::compose::ComposeRpcHost compose_rpc_host(const std::filesystem::path& data_dir, core::rpc::HostTarget target) {
  auto engine = target;
  return core::compose::ComposeRpcHost{
      .target = std::move(target),
      .runtime = [engine = std::move(engine)]() { return connect_engine_client(engine); },
      .stacks = core::compose::compose_stacks_dir(data_dir),
      .known_folders = core::compose::known_install_folders()};
}

boost::asio::awaitable<json::ValueOrText> dispatch_compose(const std::filesystem::path& data_dir, core::rpc::HostTarget target,
                                                           core::rpc::ComposeRpcRequest request) {
  auto host = compose_rpc_host(data_dir, std::move(target));
  auto answer = co_await with_core_errors_mapped(core::compose::compose_rpc_call(std::move(request), std::move(host)));
  co_return answer;
}

}  // namespace tidewharf::core::rpc_families
