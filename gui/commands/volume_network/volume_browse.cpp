#include "gui/commands/volume_network/volume_browse.hpp"

#include <utility>

#include "core/engine/engine_call.hpp"
#include "core/host_resolver/uuid.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/engine_call_command.hpp"
#include "gui/state/engine_handles.hpp"
#include "gui/streaming/channel_pump.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_COMMANDS_VOLUME_BROWSE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::gui::commands {

using core::error::CommandError;

nlohmann::json volume_browser_create_body(std::string_view volume_name) {
  if (volume_name.find_first_of("/:") != std::string_view::npos) {
    throw CommandError(CommandError::Kind::Command,
                       "Invalid volume name: " + std::string(volume_name) + " (a volume name holds no \"/\" or \":\")");
  }
  const std::string name(volume_name);
  return nlohmann::json{
      {"Image", kVolumeBrowserImage},
      {"Cmd", {"sleep", "infinity"}},
      {"Labels", {{"tidewharf.volume-browser", "true"}, {"tidewharf.volume-name", name}}},
      {"HostConfig", {{"Binds", {name + ":/data:rw"}}, {"AutoRemove", true}}},
  };
}

namespace {

core::engine::EngineRequest browser_image_pull_request() {
  core::engine::Target target("/images/create");
  target.query("fromImage", kVolumeBrowserImage);
  return {.method = "POST", .target = target.str()};
}

}  // namespace

VolumeBrowserPullFrames::VolumeBrowserPullFrames(core::engine::EngineClient client)
    : events_(std::move(client), browser_image_pull_request()) {}

boost::asio::awaitable<std::optional<VolumeBrowserPullFrames::Result>> VolumeBrowserPullFrames::next() {
  if (done_) co_return std::nullopt;
  auto event = co_await events_.next();
  if (!event) {
    done_ = true;
    co_return std::nullopt;
  }
  if (event->error) {
    done_ = true;
    co_return Result::fail(core::error::CoreApiError(core::error::DockerError::api(500, *event->error)));
  }
  co_return Result::ok(ImagePullEvent{std::move(event->status), std::move(event->progress),
                                      std::move(event->progress_detail), std::move(event->id)});
}

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::volume_browse_wrappers {

namespace {

// A request whose failure the command does not report.
boost::asio::awaitable<void> request_ignoring_failure(core::engine::EngineClient& client,
                                                      core::engine::EngineRequest request) {
  try {
    co_await core::engine::docker_json(client, std::move(request));
  } catch (const core::error::CoreApiError&) {
    // An unknown, stopped or already removed container ends the same way.
    co_return;
  }
}

}  // namespace

Answer check_volume_browser_image(const CommandContext& ctx, Invocation&) {
  auto client = co_await state::current_docker_with_context(ctx.state);
  bool exists = true;
  try {
    core::engine::EngineRequest inspect{
        .method = "GET", .target = core::engine::named_target("/images", kVolumeBrowserImage).literal("/json").str()};
    co_await core::engine::docker_json(client, std::move(inspect));
  } catch (const core::error::CoreApiError&) {
    // Any failure to inspect means the image is to be pulled.
    exists = false;
  }
  co_return nlohmann::ordered_json{{"exists", exists}, {"image", kVolumeBrowserImage}}.dump();
}

Answer create_volume_browser(const CommandContext& ctx, Invocation& inv) {
  auto volume = required_arg<std::string>(inv.args(), "create_volume_browser", "volumeName");
  auto client = co_await state::current_docker_with_context(ctx.state);
  const nlohmann::json body = volume_browser_create_body(volume);
  core::engine::Target create("/containers/create");
  create.query("name", "tidewharf-volume-browser-" + core::host_resolver::random_uuid_v4());
  auto id = co_await run_engine_op_on(client, [&](core::engine::EngineClient& c) -> boost::asio::awaitable<nlohmann::json> {
    core::engine::EngineRequest create_request{.method = "POST", .target = create.str(), .body = body.dump()};
    auto created = co_await core::engine::docker_json(c, std::move(create_request));
    const std::string container = created.value("Id", "");
    core::engine::EngineRequest start_request{
        .method = "POST", .target = core::engine::named_target("/containers", container).literal("/start").str()};
    co_await core::engine::docker_json(c, std::move(start_request));
    co_return container;
  });
  co_return id.dump();
}

Answer remove_volume_browser(const CommandContext& ctx, Invocation& inv) {
  auto container = required_arg<std::string>(inv.args(), "remove_volume_browser", "containerId");
  auto client = co_await state::current_docker_with_context(ctx.state);
  core::engine::Target stop = core::engine::named_target("/containers", container).literal("/stop");
  stop.query("t", "1");
  core::engine::EngineRequest stop_request{.method = "POST", .target = stop.str()};
  co_await request_ignoring_failure(client, std::move(stop_request));
  core::engine::Target remove = core::engine::named_target("/containers", container);
  remove.query("v", "false");
  remove.query("force", "true");
  remove.query("link", "false");
  core::engine::EngineRequest remove_request{.method = "DELETE", .target = remove.str()};
  co_await request_ignoring_failure(client, std::move(remove_request));
  co_return "null";
}

Answer pull_volume_browser_image(const CommandContext& ctx, Invocation& inv) {
  auto channel = inv.channel();
  streams::StreamKey key = streams::build_stream_key("volume-browser-pull", kVolumeBrowserImage);
  auto client = co_await state::current_docker_with_context(ctx.state);
  co_await streaming::stream_to_channel(ctx.state.stream_registry, std::move(key), std::move(channel),
                                        VolumeBrowserPullFrames(std::move(client)));
  co_return "null";
}

}  // namespace tidewharf::gui::commands::volume_browse_wrappers
