#include "gui/commands/volume_network/network.hpp"

#include <utility>

#include "core/network/network_ops.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/engine_call_command.hpp"

namespace tidewharf::gui::commands::network_wrappers {

using core::network::NetworkCall;

namespace {

boost::asio::awaitable<std::string> run_network_call(const state::AppState& state, NetworkCall call) {
  auto reply = co_await run_engine_op(state, [&call](core::engine::EngineClient& client) {
    return core::network::handle_network_ipc_call(std::move(call), client);
  });
  co_return reply.dump();
}

// The key a listed network is inspected under: its Id, else its Name.
std::optional<std::string> network_lookup_key(const nlohmann::json& listed) {
  for (const char* key : {"Id", "Name"}) {
    if (auto it = listed.find(key); it != listed.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

// Each listed network replaced by its inspection, one after the other; a
// network whose inspection fails (removed in between) stays as listed.
boost::asio::awaitable<nlohmann::json> inspect_listed_networks(core::engine::EngineClient& client,
                                                               std::optional<ipc::FilterSet> filters) {
  NetworkCall list{NetworkCall::List{std::move(filters)}};
  auto listed = co_await core::network::handle_network_ipc_call(std::move(list), client);
  for (auto& network : listed) {
    auto key = network_lookup_key(network);
    if (!key) continue;
    NetworkCall inspect{NetworkCall::Inspect{std::move(*key)}};
    try {
      network = co_await core::network::handle_network_ipc_call(std::move(inspect), client);
    } catch (const core::error::CoreApiError&) {
      // The listed object stands in for the detail by design.
      continue;
    }
  }
  co_return listed;
}

}  // namespace

Answer list_networks(const CommandContext& ctx, Invocation& inv) {
  auto options = optional_arg<ipc::ListNetworkParams>(inv.args(), "list_networks", "options");
  std::optional<ipc::FilterSet> filters = options ? std::move(options->filters) : std::nullopt;
  auto result = co_await run_engine_op(ctx.state, [&filters](core::engine::EngineClient& client) {
    return inspect_listed_networks(client, std::move(filters));
  });
  co_return result.dump();
}

Answer inspect_network(const CommandContext& ctx, Invocation& inv) {
  NetworkCall call{NetworkCall::Inspect{required_arg<std::string>(inv.args(), "inspect_network", "id")}};
  co_return co_await run_network_call(ctx.state, std::move(call));
}

Answer create_network(const CommandContext& ctx, Invocation& inv) {
  NetworkCall call{NetworkCall::Create{required_arg<ipc::CreateNetworkParams>(inv.args(), "create_network", "config")}};
  co_return co_await run_network_call(ctx.state, std::move(call));
}

Answer remove_network(const CommandContext& ctx, Invocation& inv) {
  NetworkCall call{NetworkCall::Remove{required_arg<std::string>(inv.args(), "remove_network", "id")}};
  co_return co_await run_network_call(ctx.state, std::move(call));
}

Answer connect_container_to_network(const CommandContext& ctx, Invocation& inv) {
  constexpr const char* kCommand = "connect_container_to_network";
  auto id = required_arg<std::string>(inv.args(), kCommand, "id");
  auto config = required_arg<ipc::ConnectNetworkConfig>(inv.args(), kCommand, "config");
  NetworkCall call{NetworkCall::Connect{std::move(id), std::move(config)}};
  co_return co_await run_network_call(ctx.state, std::move(call));
}

Answer disconnect_container_from_network(const CommandContext& ctx, Invocation& inv) {
  constexpr const char* kCommand = "disconnect_container_from_network";
  auto id = required_arg<std::string>(inv.args(), kCommand, "id");
  auto config = required_arg<ipc::DisconnectNetworkConfig>(inv.args(), kCommand, "config");
  NetworkCall call{NetworkCall::Disconnect{std::move(id), std::move(config)}};
  co_return co_await run_network_call(ctx.state, std::move(call));
}

Answer reserve_network_create(const CommandContext& ctx, Invocation&) {
  NetworkCall call{NetworkCall::ReserveCreate{}};
  co_return co_await run_network_call(ctx.state, std::move(call));
}

Answer ack_network_create_reserve(const CommandContext&, Invocation& inv) {
  required_arg<std::string>(inv.args(), "ack_network_create_reserve", "attemptToken");
  refuse_apple_reservation("ack_network_create_reserve");
  co_return std::string();
}

Answer cancel_network_create(const CommandContext&, Invocation& inv) {
  required_arg<std::string>(inv.args(), "cancel_network_create", "attemptToken");
  refuse_apple_reservation("cancel_network_create");
  co_return std::string();
}

}  // namespace tidewharf::gui::commands::network_wrappers
