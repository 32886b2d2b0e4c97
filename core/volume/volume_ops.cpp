/*
 * Turns each volume call into at most one engine HTTP request and the reply into plain JSON.
 * handle_volume_ipc_call visits the variant, and overload resolution picks the run() for the
 * alternative it holds. That run() builds the target and any body, awaits docker_json and, where
 * the reply matters, reads it into a typed record before serialising it again. Nothing is kept
 * between calls; the client is only borrowed, so it must outlive the awaited call.
 */
#include "core/volume/volume_ops.hpp"

#include "core/apple_container/create_attempt.hpp"
#include "core/async/co_visit.hpp"
#include "core/engine/engine_call.hpp"
#include "core/system/prune.hpp"
#include "core/volume/volume_model.hpp"

namespace tidewharf::core::volume {
namespace {

using engine::EngineRequest;
using engine::Target;

nlohmann::json volume_value(const engine::EngineClient& client, const nlohmann::json& reply) {
  return json::to_value(engine::read_reply<EngineVolume>(client, reply));
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, VolumeCall::List call) {
  Target target("/volumes");
  target.query("filters", engine::filters_text(call.filters.value_or(ipc::FilterSet{})));
  EngineRequest request{.method = "GET", .target = target.str()};
  auto reply = co_await engine::docker_json(client, std::move(request));
  auto list = engine::read_reply<EngineVolumeList>(client, reply);
  // Starts as an array so that a reply without a volume list gives [] and not null.
  nlohmann::json out = nlohmann::json::array();
  if (list.volumes) {
    for (const auto& v : *list.volumes) out.push_back(json::to_value(v));
  }
  co_return out;
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, VolumeCall::Inspect call) {
  EngineRequest request{.method = "GET", .target = engine::named_target("/volumes", call.name).str()};
  auto reply = co_await engine::docker_json(client, std::move(request));
  co_return volume_value(client, reply);
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, VolumeCall::Create call) {
  EngineRequest request{.method = "POST",
                        .target = "/volumes/create",
                        .body = create_volume_options_from_params(std::move(call.params)).dump()};
  auto reply = co_await engine::docker_json(client, std::move(request));
  co_return volume_value(client, reply);
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, VolumeCall::Remove call) {
  Target target = engine::named_target("/volumes", call.name);
  // Without options the flag is not touched at all; options without a force value pass false.
  if (call.options) target.flag("force", call.options->force.value_or(false));
  EngineRequest request{.method = "DELETE", .target = target.str()};
  co_await engine::docker_json(client, std::move(request));
  co_return nullptr;
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, VolumeCall::Prune call) {
  Target target("/volumes/prune");
  // Unlike the list call, which passes an empty filter set when it has none, a prune without
  // options gets no filters query.
  if (call.options) target.query("filters", engine::filters_text(call.options->filters.value_or(ipc::FilterSet{})));
  EngineRequest request{.method = "POST", .target = target.str()};
  auto reply = co_await engine::docker_json(client, std::move(request));
  auto pruned = engine::read_reply<system::EnginePruneResponse>(client, reply);
  co_return json::to_value(system::prune_volume_result(pruned));
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient&, VolumeCall::ReserveCreate) {
  throw apple_container::apple_volume_reserve_unsupported();
  // Unreachable, but it makes this function a coroutine: without it the throw would happen at the
  // call and not when the result is awaited.
  co_return nullptr;
}

}  // namespace

nlohmann::json create_volume_options_from_params(ipc::CreateVolumeParams params) {
  using Map = std::map<std::string, std::string>;
  // value_or replaces only absent values, so a driver given as "" stays "". The empty Map
  // serialises as {}, not null.
  return nlohmann::json{{"Name", std::move(params.name)},
                        {"Driver", params.driver.value_or("local")},
                        {"DriverOpts", params.driver_opts.value_or(Map{})},
                        {"Labels", params.labels.value_or(Map{})}};
}

boost::asio::awaitable<nlohmann::json> handle_volume_ipc_call(VolumeCall call, engine::EngineClient& client) {
  // The lambda lives in this coroutine's frame, so it and its reference to the client stay valid
  // while the visit is suspended.
  auto each = [&client](auto c) { return run(client, std::move(c)); };
  auto reply = co_await async::co_visit<nlohmann::json>(std::move(call.value), each);
  co_return reply;
}

}  // namespace tidewharf::core::volume
