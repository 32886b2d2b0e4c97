// The arms of the fleet methods.

#include "core/rpc/dispatch_rows.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

constexpr Row kFleetRows[] = {
    row<M::fleet_hosts, no, bound, Family<Fl, Fl::Hosts>>(),
    row<M::fleet_set_host_observed, no, bound, Family<Fl, Fl::SetObserved>>(),
    row<M::fleet_cached_snapshots, no, bound, Family<Fl, Fl::CachedSnapshots>>(),
};

}  // namespace

const std::span<const Row> fleet_rows{kFleetRows};

}  // namespace tidewharf::core::rpc::arms
