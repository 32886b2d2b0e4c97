// The arms of the system methods and the ping.

#include "core/rpc/dispatch_rows.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

constexpr Row kSystemRows[] = {
    row<M::system_df, no, resolved, Family<Sr, Sr::DiskUsage>>(),
    row<M::system_prune, yes, resolved, Family<Sr, Sr::Prune>>(),
    row<M::docker_info, no, resolved, Family<Sr, Sr::Info>>(),
    row<M::ping_host, no, bound, Family<Sr, Sr::Ping>>(),
};

}  // namespace

const std::span<const Row> system_rows{kSystemRows};

}  // namespace tidewharf::core::rpc::arms
