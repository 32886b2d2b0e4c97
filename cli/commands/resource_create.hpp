#pragma once

// Creating a volume or a network through a reservation: reserve an attempt
// token, create under it, acknowledge; cancel the attempt (three times at
// most) when the create fails or Ctrl-C arrives after the token was issued.
// Hosts that do not reserve get one plain create call.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "cli/stream/signals.hpp"
#include "ipc_types/network.hpp"
#include "ipc_types/volume.hpp"
#include "json/record.hpp"

namespace tidewharf::cli::commands {

// The parameters of the reserve call, and of the acknowledge and cancel
// calls under a token, written from the kind's own records.
template <class P>
nlohmann::json reserve_params() {
  return json::to_value(P{});
}
template <class P>
nlohmann::json attempt_params(const std::string& token) {
  return json::to_value(P{token});
}

struct ResourceCreateSpec {
  std::string_view kind;
  std::string_view reserve_rpc;
  std::string_view create_rpc;
  std::string_view ack_rpc;
  std::string_view cancel_rpc;
  nlohmann::json (*reserve)();
  nlohmann::json (*ack)(const std::string& token);
  nlohmann::json (*cancel)(const std::string& token);
};

inline constexpr ResourceCreateSpec kVolumeCreate{
    "volume",
    "reserve_volume_create",
    "create_volume",
    "ack_volume_create_reserve",
    "cancel_volume_create",
    &reserve_params<ipc::ReserveVolumeCreateParams>,
    &attempt_params<ipc::AckVolumeCreateReserveParams>,
    &attempt_params<ipc::CancelVolumeCreateParams>};
inline constexpr ResourceCreateSpec kNetworkCreate{
    "network",
    "reserve_network_create",
    "create_network",
    "ack_network_create_reserve",
    "cancel_network_create",
    &reserve_params<ipc::ReserveNetworkCreateParams>,
    &attempt_params<ipc::AckNetworkCreateReserveParams>,
    &attempt_params<ipc::CancelNetworkCreateParams>};

inline constexpr int kInterruptExitCode = stream::kInterruptExitCode;
inline constexpr unsigned kCancelAttempts = 3;

// What the flow needs from the outside world: one unary call (throws
// CliError), a wait for Ctrl-C that yields the exit code, and where the
// created resource and the warnings go.
struct CreateIo {
  std::function<boost::asio::awaitable<nlohmann::json>(std::string rpc, nlohmann::json params)> call;
  std::function<boost::asio::awaitable<int>()> wait_interrupt;
  std::function<void(const nlohmann::json& resource)> print_resource;
  std::function<void(const std::string& line)> warn;
};

// The guarded creation; the created resource goes to print_resource. Throws
// CliError (interrupted with 130 after Ctrl-C).
boost::asio::awaitable<void> create_with_interrupt_guard(const ResourceCreateSpec& spec, nlohmann::json params,
                                                         const CreateIo& io);

// The command entry: resolves the host, then runs the guard against the
// daemon on a runtime of its own, printing with print_json.
void run_resource_create(const ResourceCreateSpec& spec, const nlohmann::json& params,
                         const std::optional<std::string>& host_flag, bool pretty);

}  // namespace tidewharf::cli::commands
