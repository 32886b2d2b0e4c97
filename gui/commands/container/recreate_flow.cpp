#include "gui/commands/container/recreate_flow.hpp"

#include <chrono>
#include <utility>
#include <variant>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/container/container_ops.hpp"
#include "core/engine/container_calls.hpp"
#include "core/engine/engine_call.hpp"
#include "core/error/command_error.hpp"
#include "core/error/command_error_conversions.hpp"
#include "core/image/engine_progress.hpp"
#include "core/image/progress_streams.hpp"
#include "gui/commands/engine_step.hpp"
#include "gui/commands/random_race.hpp"
#include "gui/commands/container/recreate_ports.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands {
namespace asio = boost::asio;
using core::engine::EngineClient;
using core::error::CommandError;
using core::error::CoreApiError;

namespace {

// The AutoRemove wait: the engine deletes a stopped --rm container on its
// own; the flow looks for it this often, this many times.
constexpr auto kRemovalPoll = std::chrono::milliseconds(200);
constexpr int kRemovalPolls = 30;

std::shared_ptr<spdlog::logger> recreate_log() { return platform::module_logger("tidewharf_lib::commands::container"); }

std::string text_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool true_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

nlohmann::json object_member(const nlohmann::json& object, const char* key) {
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end() && it->is_object()) return *it;
  }
  return nlohmann::json::object();
}

// A step whose failure the flow goes past (stopping the old container,
// removing a backup, every rollback request): the failure is only logged.
// `what` outlives the step: a literal or a text the caller has named.
asio::awaitable<void> past_failure(asio::awaitable<void> step, const char* what) {
  try {
    co_await std::move(step);
  } catch (const CoreApiError& e) {
    recreate_log()->info("{} failed, going on: {}", what, e.what());
  }
}

asio::awaitable<void> stop_old(EngineClient& engine, std::string container) {
  // No time-out: the engine's own stop time-out for the container applies.
  ipc::StopContainerParams stop{std::move(container), std::nullopt};
  core::container::ContainerCall call{std::move(stop)};
  (void)co_await core::container::handle_container_ipc_call(std::move(call), engine);
}

asio::awaitable<void> rename_container(EngineClient& engine, std::string container, std::string new_name) {
  ipc::RenameContainerParams rename{std::move(container), std::move(new_name)};
  core::container::ContainerCall call{std::move(rename)};
  (void)co_await core::container::handle_container_ipc_call(std::move(call), engine);
}

// Without query: the engine keeps the volumes and refuses a running one.
asio::awaitable<void> remove_container(EngineClient& engine, std::string container) {
  const std::optional<core::engine::RemoveContainerOptions> no_query;
  co_await core::engine::remove_container_raw(engine, std::move(container), no_query);
}

asio::awaitable<void> connect_network(EngineClient& engine, std::string network, nlohmann::json body) {
  core::engine::EngineRequest request{
      .method = "POST",
      .target = core::engine::named_target("/networks", network).literal("/connect").str(),
      .body = body.dump()};
  (void)co_await core::engine::docker_json(engine, std::move(request));
}

// The further networks, each with its inspected endpoint settings. With
// `stop_at_failure` the first failed connect ends it with its error;
// without, a failed one is passed and the next tried.
asio::awaitable<void> reattach_networks(EngineClient& engine, const std::string& new_id, const InspectedContainer& old,
                                        bool stop_at_failure) {
  for (auto it = old.networks.begin(); it != old.networks.end(); ++it) {
    if (old.network_mode && it.key() == *old.network_mode) continue;
    nlohmann::json body = nlohmann::json::object();
    body["Container"] = new_id;
    body["EndpointConfig"] = it.value();
    if (stop_at_failure) {
      co_await engine_command_step(connect_network(engine, it.key(), std::move(body)));
    } else {
      const std::string what = "connecting network " + it.key();
      co_await past_failure(connect_network(engine, it.key(), std::move(body)), what.c_str());
    }
  }
}

std::string created_id(const nlohmann::json& answer) { return text_member(answer, "Id"); }

// Waits until the engine has deleted the stopped container, at most
// kRemovalPolls looks; then goes on whether it is gone or not.
asio::awaitable<void> wait_for_removal(EngineClient& engine, const std::string& container) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (int i = 0; i < kRemovalPolls; ++i) {
    timer.expires_after(kRemovalPoll);
    co_await timer.async_wait(asio::use_awaitable);
    bool gone = false;
    try {
      (void)co_await core::engine::inspect_container_raw(engine, container);
    } catch (const CoreApiError& e) {
      // A failed look is the container gone.
      recreate_log()->debug("the old container is gone: {}", e.what());
      gone = true;
    }
    if (gone) co_return;
  }
}

// One look at the pull: the next event (none at its end) or its failure.
// Failures come back as values: the race below waits for the first
// operation that succeeds, so a throwing one would leave it waiting on the
// cancel signal.
struct PullStep {
  std::optional<core::image::EngineProgressEvent> event;
  std::optional<CoreApiError> failure;
};

asio::awaitable<PullStep> next_pull_step(core::image::EngineProgressEvents& events) {
  PullStep step;
  try {
    step.event = co_await events.next();
  } catch (const CoreApiError& e) {
    step.failure = e;
  }
  co_return step;
}

// Pulls the image to run, reporting every event; a cancel, fired or
// dropped, ends it.
asio::awaitable<void> pull_image_to_run(EngineClient& engine, const RecreateNewImage& target,
                                        UpgradeProgressSender& progress, core::streaming::CancelReceiver& cancel) {
  send_upgrade_progress(progress, ContainerUpgradeStep::PullingImage, "Pulling image: " + target.image);
  // An image text without tag or digest pulls "latest": without it the
  // engine would pull every tag of the repository.
  ipc::PullImageParams params{.image = target.image,
                              .options = ipc::PullImageOptions{"latest"},
                              .credentials = target.credentials,
                              .task_id = {}};
  core::image::EngineProgressEvents events(engine, core::image::pull_image_request(params));
  for (;;) {
    auto stop = cancel.wait();
    auto next_step = next_pull_step(events);
    auto woke = co_await race_in_random_order(std::move(stop), std::move(next_step));
    if (woke.index() == 0) throw CommandError::other("Upgrade cancelled");
    PullStep& step = std::get<1>(woke);
    if (step.failure) throw core::error::engine_error_into_command_error(*step.failure);
    auto& event = step.event;
    if (!event) co_return;
    if (event->error) throw CommandError::other(*event->error);
    send_upgrade_progress(progress, ContainerUpgradeStep::PullingImage, event->status.value_or(""),
                          core::image::pull_progress_from_event(*event));
  }
}

struct FlowRun {
  EngineClient& engine;
  UpgradeProgressSender& progress;
  const RecreateRequest& request;
  const InspectedContainer& old;
  const std::string& backup_name;
  const nlohmann::json& body;
};

asio::awaitable<ContainerUpgradeResult> backup_strategy(FlowRun run) {
  if (run.old.running) {
    send_upgrade_progress(run.progress, ContainerUpgradeStep::BackingUp, "Stopping container");
    co_await past_failure(stop_old(run.engine, run.request.container_id), "stopping the old container");
  }
  send_upgrade_progress(run.progress, ContainerUpgradeStep::BackingUp, "Renaming to: " + run.backup_name);
  // Not undone when refused: a container stopped above stays stopped.
  co_await engine_command_step(rename_container(run.engine, run.request.container_id, run.backup_name));

  send_upgrade_progress(run.progress, ContainerUpgradeStep::CreatingContainer, "Creating new container");
  std::optional<std::string> new_id;
  std::optional<CommandError> failed;
  try {
    const std::optional<std::string> no_platform;
    auto answer = co_await engine_command_step(
        core::engine::create_container_raw(run.engine, run.old.name, no_platform, run.body));
    new_id = created_id(answer);
    co_await reattach_networks(run.engine, *new_id, run.old, true);
    if (run.old.running) {
      send_upgrade_progress(run.progress, ContainerUpgradeStep::StartingContainer, "Starting container");
      co_await engine_command_step(core::engine::start_container_raw(run.engine, *new_id));
    }
  } catch (const CommandError& e) {
    failed = e;
  }
  if (failed) {
    // The old container comes back under its own name, running again when
    // it ran; a new container is removed first.
    if (new_id) co_await past_failure(remove_container(run.engine, *new_id), "removing the new container");
    co_await past_failure(rename_container(run.engine, run.backup_name, run.old.name), "renaming the backup back");
    if (run.old.running) {
      co_await past_failure(core::engine::start_container_raw(run.engine, run.old.name), "restarting the old container");
    }
    throw *failed;
  }
  ContainerUpgradeResult result{*new_id, std::nullopt};
  if (run.request.enable_backup) {
    result.backup_container_name = run.backup_name;
  } else {
    send_upgrade_progress(run.progress, ContainerUpgradeStep::Done, "Cleaning up backup");
    co_await past_failure(remove_container(run.engine, run.backup_name), "removing the backup");
  }
  co_return result;
}

// Nothing here is undone: the old container is stopped (and, as a rule,
// deleted) before anything can fail after the create.
asio::awaitable<ContainerUpgradeResult> auto_remove_strategy(FlowRun run) {
  const std::string temporary = recreate_temporary_name(run.old.name);
  send_upgrade_progress(run.progress, ContainerUpgradeStep::CreatingContainer, "Creating new container (AutoRemove flow)");
  const std::optional<std::string> no_platform;
  auto answer =
      co_await engine_command_step(core::engine::create_container_raw(run.engine, temporary, no_platform, run.body));
  ContainerUpgradeResult result{created_id(answer), std::nullopt};
  co_await reattach_networks(run.engine, result.new_container_id, run.old, false);
  if (run.old.running) {
    send_upgrade_progress(run.progress, ContainerUpgradeStep::BackingUp,
                          "Stopping old container (AutoRemove will delete it)");
    co_await past_failure(stop_old(run.engine, run.request.container_id), "stopping the old container");
    co_await wait_for_removal(run.engine, run.request.container_id);
  }
  co_await engine_command_step(rename_container(run.engine, temporary, run.old.name));
  if (!run.old.running) co_return result;
  send_upgrade_progress(run.progress, ContainerUpgradeStep::StartingContainer, "Starting container");
  co_await engine_command_step(core::engine::start_container_raw(run.engine, result.new_container_id));
  co_return result;
}

}  // namespace

void send_upgrade_progress(UpgradeProgressSender& progress, ContainerUpgradeStep step, std::string message,
                           std::optional<UpgradePullProgress> pull) {
  // A reader that has gone wants nothing more.
  (void)progress.send(ContainerUpgradeProgress{step, std::move(message), std::move(pull), std::nullopt});
}

InspectedContainer read_inspected_container(const nlohmann::json& inspection) {
  InspectedContainer old;
  old.name = text_member(inspection, "Name");
  old.name.erase(0, old.name.find_first_not_of('/') == std::string::npos ? old.name.size()
                                                                          : old.name.find_first_not_of('/'));
  old.running = true_member(object_member(inspection, "State"), "Running");
  old.config = object_member(inspection, "Config");
  old.host_config = object_member(inspection, "HostConfig");
  old.auto_remove = true_member(old.host_config, "AutoRemove");
  old.networks = object_member(object_member(inspection, "NetworkSettings"), "Networks");
  auto mode = old.host_config.find("NetworkMode");
  if (mode != old.host_config.end() && mode->is_string()) old.network_mode = mode->get<std::string>();
  return old;
}

std::string configured_image(const nlohmann::json& config) { return text_member(config, "Image"); }

std::string recreate_backup_name(std::string_view container_name, std::time_t now) {
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  return std::string(container_name) + "-bak-" + std::string(stamp, n);
}

std::string recreate_temporary_name(std::string_view container_name) {
  return std::string(container_name) + "-upgrade-tmp";
}

nlohmann::json recreate_create_body(const InspectedContainer& old, const std::string& image,
                                    const RecreatePortExposures* ports) {
  nlohmann::json body = old.config;
  body["Image"] = image;
  nlohmann::json host_config = old.host_config;
  if (ports != nullptr) {
    PortExposureMaps maps = port_exposure_maps(ports->exposures);
    if (maps.exposed_ports.empty()) {
      body.erase("ExposedPorts");
    } else {
      body["ExposedPorts"] = std::move(maps.exposed_ports);
    }
    if (maps.port_bindings.empty()) {
      host_config.erase("PortBindings");
    } else {
      host_config["PortBindings"] = std::move(maps.port_bindings);
    }
  }
  body["HostConfig"] = std::move(host_config);
  if (old.network_mode && old.networks.contains(*old.network_mode)) {
    nlohmann::json endpoints = nlohmann::json::object();
    endpoints[*old.network_mode] = old.networks.at(*old.network_mode);
    body["NetworkingConfig"] = {{"EndpointsConfig", std::move(endpoints)}};
  }
  return body;
}

asio::awaitable<ContainerUpgradeResult> recreate_container_flow(RecreateRequest request, EngineClient engine,
                                                                UpgradeProgressSender progress,
                                                                core::streaming::CancelReceiver cancel) {
  auto inspection = co_await engine_command_step(core::engine::inspect_container_raw(engine, request.container_id));
  const InspectedContainer old = read_inspected_container(inspection);

  const auto* ports = std::get_if<RecreatePortExposures>(&request.target);
  const auto* new_image = std::get_if<RecreateNewImage>(&request.target);
  std::string image;
  if (ports != nullptr) {
    validate_port_exposures(ports->exposures);
    image = configured_image(old.config);
  } else {
    image = new_image->image;
  }
  const std::string backup_name = recreate_backup_name(old.name, std::time(nullptr));

  if (new_image != nullptr) co_await pull_image_to_run(engine, *new_image, progress, cancel);
  // The last look at the signal: from here on the flow runs to its end. A
  // sender that was only let go is no stop.
  if (cancel.fired() && !cancel.dropped()) throw CommandError::other("Recreate cancelled");

  const nlohmann::json body = recreate_create_body(old, image, ports);
  const FlowRun run{engine, progress, request, old, backup_name, body};
  if (old.auto_remove) co_return co_await auto_remove_strategy(run);
  co_return co_await backup_strategy(run);
}

}  // namespace tidewharf::gui::commands
