#include "gui/commands/container/stats.hpp"

#include <set>
#include <utility>

#include "core/container/all_stats.hpp"
#include "core/engine/container_calls.hpp"
#include "core/engine/engine_call.hpp"
#include "core/error/command_error.hpp"
#include "core/error/command_error_conversions.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/engine_step.hpp"
#include "gui/state/engine_handles.hpp"
#include "gui/streaming/channel_pump.hpp"
#include "json/error.hpp"
#include "platform/logging.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_COMMANDS_STATS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
using core::error::CommandError;
using core::error::CoreApiError;

namespace {

CoreApiError stats_stream_failure(const core::engine::EngineClient& client, const std::string& detail) {
  return CoreApiError(core::error::DockerError(core::engine::EngineError::transport(client.endpoint().to_string(), detail)));
}


}  // namespace

ContainerStatsSamples::ContainerStatsSamples(core::engine::EngineClient client, std::string container_id)
    : client_(std::move(client)), container_id_(std::move(container_id)) {}

asio::awaitable<std::optional<ContainerStatsSamples::Result>> ContainerStatsSamples::next() {
  if (over_) co_return std::nullopt;
  std::optional<CoreApiError> failed;
  try {
    while (taken_ >= pending_.size()) {
      pending_.clear();
      taken_ = 0;
      std::optional<std::string> piece;
      try {
        if (!reader_) {
          auto target = core::engine::named_target("/containers", container_id_).literal("/stats");
          target.flag("stream", true).flag("one-shot", false);
          core::engine::EngineRequest request{.method = "GET", .target = target.str()};
          reader_ = std::make_unique<core::engine::EngineBodyReader>(co_await client_.open_stream(std::move(request)));
        }
        piece = co_await reader_->next();
      } catch (const core::engine::EngineError& e) {
        throw CoreApiError(core::error::DockerError(e));
      }
      if (!piece) {
        over_ = true;
        if (splitter_.pending()) throw stats_stream_failure(client_, "the statistics stream ended inside a sample");
        co_return std::nullopt;
      }
      pending_ = splitter_.feed(*piece);
    }
    StatsStreamItem item;
    try {
      item.data = json::read_text<EngineStatsDocument>(pending_[taken_++]);
    } catch (const json::Error& e) {
      throw stats_stream_failure(client_, std::string("the engine's statistics sample is not readable: ") + e.what());
    }
    co_return Result::ok(std::move(item));
  } catch (const CoreApiError& e) {
    failed = e;
  }
  over_ = true;
  co_return Result::fail(std::move(*failed));
}

asio::awaitable<nlohmann::json> stats(const state::AppState& state, const nlohmann::json& args,
                                      std::shared_ptr<shell::FrontendChannel> channel) {
  auto id = required_arg<std::string>(args, "stats", "id");
  if (!channel) throw missing_arg_error("stats", "channel");
  // The first handle only proves the connection usable; the stream uses the second.
  (void)co_await state::current_docker(state);
  core::engine::EngineClient client = co_await state::current_docker_with_context(state);
  const core::engine::ContainerListOptions running_only;
  const nlohmann::json running = co_await engine_command_step(core::engine::list_containers_raw(client, running_only));
  bool found = false;
  for (const auto& c : running) {
    if (c.is_object() && c.contains("Id") && c["Id"].is_string() && c["Id"].get<std::string>() == id) found = true;
  }
  if (!found) {
    platform::module_logger("tidewharf_lib::commands::stats")->error("Container {} not running", id);
    throw CommandError(CommandError::Kind::ContainerNotRunning);
  }
  co_await streaming::stream_to_channel(state.stream_registry, streams::build_stream_key("stats", id),
                                        std::move(channel), ContainerStatsSamples(std::move(client), id));
  co_return nullptr;
}

asio::awaitable<nlohmann::json> docker_info(const state::AppState& state) {
  core::engine::EngineClient client = co_await state::current_docker(state);
  co_return co_await engine_command_step(core::engine::engine_system_info(client));
}

asio::awaitable<core::system::ImageStats> image_stats_summary(const state::AppState& state) {
  core::engine::EngineClient client = co_await state::current_docker(state);
  const core::engine::ImageListOptions all_images;
  const nlohmann::json images = co_await engine_command_step(core::engine::list_images_raw(client, all_images));
  const core::engine::ContainerListOptions running_only;
  const nlohmann::json running = co_await engine_command_step(core::engine::list_containers_raw(client, running_only));
  std::set<std::string> used;
  for (const auto& c : running) {
    if (c.is_object() && c.contains("ImageID") && c["ImageID"].is_string()) used.insert(c["ImageID"].get<std::string>());
  }
  core::system::ImageStats out;
  for (const auto& image : images) {
    ++out.total;
    if (image.contains("Size") && image["Size"].is_number_integer()) out.size += image["Size"].get<std::int64_t>();
    if (image.contains("Id") && image["Id"].is_string() && used.contains(image["Id"].get<std::string>())) ++out.in_use;
  }
  co_return out;
}

asio::awaitable<nlohmann::ordered_json> overview_stats(const state::AppState& state) {
  (void)co_await state::current_docker(state);
  core::engine::EngineClient client = co_await state::current_docker_with_context(state);
  core::engine::ContainerListOptions all;
  all.all = true;
  const nlohmann::json containers = co_await engine_command_step(core::engine::list_containers_raw(client, all));
  OverviewStats out;
  for (const auto& c : containers) {
    ++out.container.total;
    if (c.is_object() && c.contains("State") && c["State"] == "running") ++out.container.running;
  }
  out.image = co_await image_stats_summary(state);
  co_return json::to_ordered(out);
}

asio::awaitable<nlohmann::ordered_json> all_containers_stats(const state::AppState& state) {
  state::CurrentConnection connection;
  {
    auto guard = co_await state.current_connection->mutex.lock();
    connection = state.current_connection->value;
  }
  std::optional<core::engine::EngineClient> client;
  std::optional<CommandError> no_engine;
  try {
    client.emplace(co_await state::docker_for_client(state, connection.client));
  } catch (const CommandError& e) {
    no_engine = CommandError::other(e.what());
  }
  if (no_engine) throw *no_engine;
  auto kind = core::host_resolver::EngineKind::Unknown;
  try {
    kind = core::host_resolver::engine_kind_of(
        (co_await state::runtime_context_for_client(state, connection.client)).detected_kind);
  } catch (const CommandError&) {
    // A connection that was never probed has no runtime context: its kind is unknown.
    kind = core::host_resolver::EngineKind::Unknown;
  }
  core::container::ResolvedEngine engine{connection.host_id, connection.client, std::move(*client)};
  const ipc::AllContainersStats result = co_await engine_command_step(core::container::engine_info_and_stats(std::move(engine), kind));
  co_return json::to_ordered(result);
}

}  // namespace tidewharf::gui::commands
