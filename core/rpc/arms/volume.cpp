// The arms of the volume methods.

#include "core/rpc/dispatch_rows.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

// remove_volume and prune_volumes are marked yes, as both are destructive in the catalogue.
// Reserving runs on a resolved host through Vr, while acknowledging and cancelling go to Ar with
// the host not applied; create_volume is by_row and names both.
constexpr Row kVolumeRows[] = {
    row<M::list_volumes, no, resolved, Family<Vr, Vr::List>>(),
    row<M::inspect_volume, no, resolved, Family<Vr, Vr::Inspect>>(),
    row<M::create_volume, no, by_row, CreateUnlessAttempt<Vr, Vr::Create, Ar::CreateVolume>>(),
    row<M::reserve_volume_create, no, resolved, Family<Vr, Vr::Reserve>>(),
    row<M::ack_volume_create_reserve, no, not_applied, Family<Ar, Ar::AckVolumeReserve>>(),
    row<M::cancel_volume_create, no, not_applied, Family<Ar, Ar::CancelVolumeCreate>>(),
    row<M::remove_volume, yes, resolved, Family<Vr, Vr::Remove>>(),
    row<M::prune_volumes, yes, resolved, Family<Vr, Vr::Prune>>(),
};

}  // namespace

const std::span<const Row> volume_rows{kVolumeRows};

}  // namespace tidewharf::core::rpc::arms
