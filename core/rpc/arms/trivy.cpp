// The arms of the vulnerability scanner methods.

#include <filesystem>

#include "core/rpc/dispatch_rows.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

// The scanner's status and removal need the executable's settings; the
// managed-binary operations themselves come with that module.
struct TrivyBinary {
  template <class P>
  static asio::awaitable<Json> run(DispatchCall& call, P, std::optional<HostTarget>) {
    require_capability(call.context.trivy_binary_config(), "trivy_binary_config");
    throw RpcDispatchError::other("trivy dispatch not implemented");
    co_return nullptr;
  }
};

// The scanner's folder: the data folder joined with "trivy". Nothing on
// disk is read or created.
struct TrivyDir {
  template <class P>
  static asio::awaitable<Json> run(DispatchCall& call, P, std::optional<HostTarget>) {
    const std::filesystem::path dir = require_capability(call.context.app_data_dir(), "app_data_dir");
    co_return Json((dir / "trivy").string());
  }
};

constexpr Row kTrivyRows[] = {
    row<M::trivy_status, no, bound, TrivyBinary>(),
    row<M::trivy_remove, yes, bound, TrivyBinary>(),
    row<M::trivy_dir, no, bound, TrivyDir>(),
};

}  // namespace

const std::span<const Row> trivy_rows{kTrivyRows};

}  // namespace tidewharf::core::rpc::arms
