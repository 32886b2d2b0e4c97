#include "daemon/adapters/containers.hpp"

#include <optional>
#include <string_view>

#include "core/container/container_ops.hpp"
#include "daemon/adapters/core_errors.hpp"

namespace tidewharf::daemon::adapters {
namespace {

using Request = core::rpc::ContainerRpcRequest;
using core::container::ContainerCall;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The handler's call for the request; none, with the method's name, for
// the requests the daemon has no handler for yet.
std::optional<ContainerCall> handler_call(Request request, std::string_view& missing) {
  return std::visit(
      Overloaded{
          [](Request::List r) -> std::optional<ContainerCall> { return ContainerCall{std::move(r.params)}; },
          [](Request::Rename r) -> std::optional<ContainerCall> { return ContainerCall{std::move(r.params)}; },
          [](Request::Start r) -> std::optional<ContainerCall> { return ContainerCall{std::move(r.params)}; },
          [](Request::Stop r) -> std::optional<ContainerCall> { return ContainerCall{std::move(r.params)}; },
          [](Request::Restart r) -> std::optional<ContainerCall> { return ContainerCall{std::move(r.params)}; },
          [](Request::Remove r) -> std::optional<ContainerCall> { return ContainerCall{std::move(r.params)}; },
          [](Request::Pause r) -> std::optional<ContainerCall> { return ContainerCall{std::move(r.params)}; },
          [](Request::Unpause r) -> std::optional<ContainerCall> { return ContainerCall{std::move(r.params)}; },
          [](Request::InspectConfig r) -> std::optional<ContainerCall> {
            return ContainerCall{std::move(r.params)};
          },
          [&](Request::Create) -> std::optional<ContainerCall> { return missing = "create_container", std::nullopt; },
          [&](Request::CreateAndRun) -> std::optional<ContainerCall> {
            return missing = "create_and_run_container", std::nullopt;
          },
          [&](Request::Commit) -> std::optional<ContainerCall> { return missing = "commit_container", std::nullopt; },
          [&](Request::InspectBackupTargets) -> std::optional<ContainerCall> {
            return missing = "inspect_backup_targets", std::nullopt;
          },
          [&](Request::PreviewBackup) -> std::optional<ContainerCall> {
            return missing = "preview_backup", std::nullopt;
          },
          [&](Request::FetchLogs) -> std::optional<ContainerCall> { return missing = "fetch_logs", std::nullopt; },
      },
      std::move(request.value));
}

}  // namespace

boost::asio::awaitable<nlohmann::json> dispatch_containers(core::rpc::HostTarget target, Request request) {
  std::string_view missing;
  std::optional<ContainerCall> call = handler_call(std::move(request), missing);
  if (!call) throw core::rpc::RpcDispatchError::other(core::rpc::missing_capability_text(missing));
  auto operation =
      with_core_errors_mapped(core::container::handle_container_ipc_call(std::move(*call), target.engine));
  nlohmann::json value = co_await std::move(operation);
  co_return value;
}

}  // namespace tidewharf::daemon::adapters
