// The arms of the vulnerability scanner methods.

#include <filesystem>

#include "core/async/blocking.hpp"
#include "core/managed_binary/error.hpp"
#include "core/managed_binary/status.hpp"
#include "core/rpc/dispatch_rows.hpp"
#include "core/trivy/binary.hpp"
#include "ipc_types/managed_binary.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

namespace mb = managed_binary;

RpcDispatchError trivy_rpc_failure(const mb::ManagedBinaryError& e) {
  auto rpc = mb::managed_binary_rpc_error(e);
  return RpcDispatchError::semantic(rpc.status, std::move(rpc.code), std::move(rpc.message));
}

// What is installed in the scanner's folder; nothing is run.
struct TrivyStatus {
  template <class P>
  static asio::awaitable<Json> run(DispatchCall& call, P, std::optional<HostTarget>) {
    const auto spec = trivy::trivy_binary_spec(require_capability(call.context.trivy_binary_config(), "trivy_binary_config"));
    const auto dir = spec.install_dir;
    const auto name = spec.executable_name;
    // Named before the co_await: GCC 12 destroys a temporary lambda of a
    // co_await expression twice (its captured paths freed twice).
    auto blocking_work = [dir, name] { return mb::read_managed_binary_status(dir, name); };
    const auto status = co_await async::run_blocking(std::move(blocking_work));
    ipc::ManagedBinaryStatus answer{.installed = status.installed,
                                    .current_version = status.installed ? status.version : std::nullopt};
    if (status.installed) answer.install_path = platform::utf8_lossy(status.path.string());
    co_return to_json_value(answer);
  }
};

// The scanner's whole folder, its scan cache included.
struct TrivyRemove {
  template <class P>
  static asio::awaitable<Json> run(DispatchCall& call, P, std::optional<HostTarget>) {
    const auto spec = trivy::trivy_binary_spec(require_capability(call.context.trivy_binary_config(), "trivy_binary_config"));
    const auto dir = spec.install_dir;
    try {
      auto blocking_work2 = [dir] {
        mb::remove_managed_binary_dir(dir);
        return true;
      };
      co_await async::run_blocking(std::move(blocking_work2));
    } catch (const mb::ManagedBinaryError& e) {
      throw trivy_rpc_failure(e);
    }
    co_return nullptr;
  }
};

// The scanner's folder: the data folder joined with "trivy". Nothing on
// disk is read or created.
struct TrivyDir {
  template <class P>
  static asio::awaitable<Json> run(DispatchCall& call, P, std::optional<HostTarget>) {
    const std::filesystem::path dir = require_capability(call.context.app_data_dir(), "app_data_dir");
    co_return Json(trivy::trivy_install_dir(dir).string());
  }
};

constexpr Row kTrivyRows[] = {
    row<M::trivy_status, no, bound, TrivyStatus>(),
    row<M::trivy_remove, yes, bound, TrivyRemove>(),
    row<M::trivy_dir, no, bound, TrivyDir>(),
};

}  // namespace

const std::span<const Row> trivy_rows{kTrivyRows};

}  // namespace tidewharf::core::rpc::arms
