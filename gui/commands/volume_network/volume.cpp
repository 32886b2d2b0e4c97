#include "gui/commands/volume_network/volume.hpp"

#include <map>
#include <unordered_map>
#include <utility>

#include "core/engine/engine_call.hpp"
#include "core/volume/volume_ops.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/engine_call_command.hpp"

namespace tidewharf::gui::commands {

using core::volume::VolumeCall;

nlohmann::json merge_volume_usage(nlohmann::json volumes, const nlohmann::json& disk_usage) {
  std::unordered_map<std::string, const nlohmann::json*> usage;
  if (auto it = disk_usage.find("Volumes"); it != disk_usage.end() && it->is_array()) {
    for (const auto& entry : *it) {
      auto name = entry.find("Name");
      auto data = entry.find("UsageData");
      if (name == entry.end() || !name->is_string() || data == entry.end() || data->is_null()) continue;
      usage[name->get<std::string>()] = &*data;
    }
  }
  for (auto& volume : volumes) {
    auto name = volume.find("Name");
    if (name == volume.end() || !name->is_string()) continue;
    if (auto found = usage.find(name->get<std::string>()); found != usage.end()) volume["UsageData"] = *found->second;
  }
  return volumes;
}

namespace {

// The call's reply as the front-end's JSON text.
boost::asio::awaitable<std::string> run_volume_call(const state::AppState& state, VolumeCall call) {
  auto reply = co_await run_engine_op(state, [&call](core::engine::EngineClient& client) {
    return core::volume::handle_volume_ipc_call(std::move(call), client);
  });
  co_return reply.dump();
}

}  // namespace

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::volume_wrappers {

using commands::run_volume_call;

Answer list_volumes(const CommandContext& ctx, Invocation& inv) {
  auto options = optional_arg<ipc::ListVolumeParams>(inv.args(), "list_volumes", "options");
  VolumeCall::List list{options ? std::move(options->filters) : std::nullopt};
  auto merged = co_await run_engine_op(ctx.state, [&list](core::engine::EngineClient& client) -> boost::asio::awaitable<nlohmann::json> {
    VolumeCall call{std::move(list)};
    auto volumes = co_await core::volume::handle_volume_ipc_call(std::move(call), client);
    core::engine::EngineRequest disk_usage_request{.method = "GET", .target = "/system/df"};
    auto disk_usage = co_await core::engine::docker_json(client, std::move(disk_usage_request));
    co_return merge_volume_usage(std::move(volumes), disk_usage);
  });
  co_return merged.dump();
}

Answer inspect_volume(const CommandContext& ctx, Invocation& inv) {
  auto name = required_arg<std::string>(inv.args(), "inspect_volume", "name");
  VolumeCall call{VolumeCall::Inspect{std::move(name)}};
  co_return co_await run_volume_call(ctx.state, std::move(call));
}

Answer create_volume(const CommandContext& ctx, Invocation& inv) {
  auto config = required_arg<ipc::CreateVolumeParams>(inv.args(), "create_volume", "config");
  VolumeCall call{VolumeCall::Create{std::move(config)}};
  co_return co_await run_volume_call(ctx.state, std::move(call));
}

Answer remove_volume(const CommandContext& ctx, Invocation& inv) {
  auto name = required_arg<std::string>(inv.args(), "remove_volume", "name");
  auto options = optional_arg<ipc::RemoveVolumeConfig>(inv.args(), "remove_volume", "options");
  VolumeCall call{VolumeCall::Remove{std::move(name), std::move(options)}};
  co_return co_await run_volume_call(ctx.state, std::move(call));
}

Answer prune_volumes(const CommandContext& ctx, Invocation& inv) {
  auto options = optional_arg<ipc::PruneVolumeOptions>(inv.args(), "prune_volumes", "options");
  VolumeCall call{VolumeCall::Prune{std::move(options)}};
  co_return co_await run_volume_call(ctx.state, std::move(call));
}

Answer reserve_volume_create(const CommandContext& ctx, Invocation&) {
  VolumeCall call{VolumeCall::ReserveCreate{}};
  co_return co_await run_volume_call(ctx.state, std::move(call));
}

Answer ack_volume_create_reserve(const CommandContext&, Invocation& inv) {
  required_arg<std::string>(inv.args(), "ack_volume_create_reserve", "attemptToken");
  refuse_apple_reservation("ack_volume_create_reserve");
  co_return std::string();
}

Answer cancel_volume_create(const CommandContext&, Invocation& inv) {
  required_arg<std::string>(inv.args(), "cancel_volume_create", "attemptToken");
  refuse_apple_reservation("cancel_volume_create");
  co_return std::string();
}

}  // namespace tidewharf::gui::commands::volume_wrappers
