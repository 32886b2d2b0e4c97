// The arms of the network methods.

#include "core/rpc/dispatch_rows.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

// Only remove_network is marked yes. Reserving goes to Nr with a resolved host, while
// acknowledging and cancelling go to Ar with the host not applied. create_network names both
// families, so its host handling is left to the row (by_row), as tunnel_list does in its own file.
constexpr Row kNetworkRows[] = {
    row<M::list_networks, no, resolved, Family<Nr, Nr::List>>(),
    row<M::inspect_network, no, resolved, Family<Nr, Nr::Inspect>>(),
    row<M::create_network, no, by_row, CreateUnlessAttempt<Nr, Nr::Create, Ar::CreateNetwork>>(),
    row<M::reserve_network_create, no, resolved, Family<Nr, Nr::Reserve>>(),
    row<M::ack_network_create_reserve, no, not_applied, Family<Ar, Ar::AckNetworkReserve>>(),
    row<M::cancel_network_create, no, not_applied, Family<Ar, Ar::CancelNetworkCreate>>(),
    row<M::remove_network, yes, resolved, Family<Nr, Nr::Remove>>(),
    row<M::connect_container_to_network, no, resolved, Family<Nr, Nr::Connect>>(),
    row<M::disconnect_container_from_network, no, resolved, Family<Nr, Nr::Disconnect>>(),
};

}  // namespace

const std::span<const Row> network_rows{kNetworkRows};

}  // namespace tidewharf::core::rpc::arms
