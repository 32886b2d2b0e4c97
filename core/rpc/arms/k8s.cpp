// The arms of the Kubernetes methods.

#include "core/rpc/dispatch_rows.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

// The row fixes Op, so one template serves every operation and the request carries its own
// operation.
template <K8sRpcRequest::Operation Op>
struct K8s {
  template <class P>
  static asio::awaitable<json::ValueOrText> run(DispatchCall& call, P params, std::optional<HostTarget>) {
    // Not a coroutine: the awaitable of dispatch_k8s is handed straight back.
    return call.context.dispatch_k8s(K8sRpcRequest{Op, std::move(params)});
  }
};

// Stops the build when the operation list and the method's own record disagree.
#define TIDEWHARF_K8S_RECORD_CHECK(op, record, confirmed) \
  static_assert(std::is_same_v<record_of<M::k8s_##op>, ipc::record>, "k8s_" #op " reads " #record);
TIDEWHARF_K8S_OPERATIONS(TIDEWHARF_K8S_RECORD_CHECK)
#undef TIDEWHARF_K8S_RECORD_CHECK

#define TIDEWHARF_K8S_ROW(op, record, confirmed) \
  row<M::k8s_##op, (confirmed) ? yes : no, bound, K8s<K8sRpcRequest::Operation::op>>(),
constexpr Row kK8sRows[] = {
    TIDEWHARF_K8S_OPERATIONS(TIDEWHARF_K8S_ROW)
};
#undef TIDEWHARF_K8S_ROW

}  // namespace

const std::span<const Row> k8s_rows{kK8sRows};

}  // namespace tidewharf::core::rpc::arms
