/*
 * Runs remote debug sessions on pods. Starting one opens a port forward, builds the editor
 * configuration for its local end, stores the session in the shared map and spawns a watcher. The
 * watcher polls the pod and, once it is not ready, marks the session ended and closes the forward.
 * Stopping removes the session from the map, which is also the watcher's signal to finish. The map
 * is touched only under its lock, and the lock is released before any network call.
 */
#include "gui/commands/k8s/debug.hpp"

#include <algorithm>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error/command_error.hpp"
#include "core/host_resolver/uuid.hpp"
#include "core/k8s/api/request_path.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/commands/k8s/frame.hpp"
#include "gui/commands/k8s/port_forward.hpp"
#include "gui/state/app_state.hpp"
#include "gui/state/state_services.hpp"
#include "platform/logging.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_COMMANDS_K8S_DEBUG_SESSION_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::gui::commands::k8s {

namespace asio = boost::asio;
using core::error::CommandError;

namespace {

// The function-local static creates the logger on first use, exactly once even with several
// threads.
const std::shared_ptr<spdlog::logger>& debug_log() {
  static const auto log = platform::module_logger("tidewharf_lib::commands::k8s::debug");
  return log;
}

// The empty group stands for the core API, whose paths start with /api/v1 instead of /apis.
const core::k8s::api::ResourceType kDebugPods{"", "v1", "pods", true};

asio::awaitable<nlohmann::json> read_debug_pod(state::KubeClient client, const std::string& ns,
                                               const std::string& pod) {
  core::k8s::api::KubeRequest request;
  request.target = core::k8s::api::resource_path(kDebugPods, ns, pod);
  co_return co_await client.json(std::move(request));
}

// Holds its own copies of everything, since the watcher goes on running after the command that
// started it has answered.
struct DebugWatch {
  state::AppState state;
  std::string session_id, cluster_id, ns, pod, forward_id;
};

// Looks the client up again on each call, so a cluster that is no longer registered counts as not
// ready. A single failed read has the same effect: it is enough to end the session.
asio::awaitable<bool> debug_pod_ready(const DebugWatch& w) {
  bool ready = false;
  try {
    state::KubeClient client = co_await state::k8s_client_for_cluster(w.state, w.cluster_id);
    ready = pod_is_running_and_ready(co_await read_debug_pod(std::move(client), w.ns, w.pod));
  } catch (const std::exception&) {
    // No client, no pod, no answer: not ready.
  }
  co_return ready;
}

asio::awaitable<void> watch_debug_session_pod(DebugWatch w) {
  // Read once, so a later change of the setting does not reach a watcher that is already running.
  // The first check comes one full interval after the start.
  const auto interval = w.state.k8s_forward_timing->debug_watch_interval;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(interval);
    co_await timer.async_wait(asio::use_awaitable);
    {
      // The shared lock lasts only for this block and is gone before the pod is read. A missing
      // session means it was stopped, and the stop command closes the forward itself, so there is
      // nothing left to do.
      auto read = co_await w.state.k8s_debug_sessions->mutex.lock_shared();
      if (!w.state.k8s_debug_sessions->value.count(w.session_id)) co_return;
    }
    if (co_await debug_pod_ready(w)) continue;
    {
      auto write = co_await w.state.k8s_debug_sessions->mutex.lock();
      // Looked up again because the session may have been stopped while the pod was being read. An
      // ended session stays in the map until it is stopped.
      auto it = w.state.k8s_debug_sessions->value.find(w.session_id);
      if (it != w.state.k8s_debug_sessions->value.end()) it->second.status = "ended";
    }
    co_await stop_port_forward(w.state, w.forward_id);
    debug_log()->info("Debug: ended session {} because pod {}/{} is no longer ready", w.session_id, w.ns, w.pod);
    co_return;
  }
}

// Only this one failure is worth a second attempt on another port; other errors must reach the
// caller.
bool address_in_use(const CommandError& e) {
  return e.kind() == CommandError::Kind::IoError && e.io() && e.io()->code == std::errc::address_in_use;
}

}  // namespace

// The name match is exact and case-sensitive. "Go (Delve)" on port 40000 is still the built-in
// preset, while "go" on 2345 becomes a custom one of type go, and "go" on 9229 one of type node.
K8sDebugPreset debug_preset_by_name(std::string preset_name, std::uint16_t debug_port, std::string remote_root) {
  struct Row {
    const char* name;
    const char* protocol;
    const char* type;
  };
  static constexpr Row kRows[] = {
      {"Node.js", "Inspector", "node"}, {"Go (Delve)", "DAP", "go"}, {"Python (debugpy)", "DAP", "debugpy"}};
  for (const auto& row : kRows) {
    if (preset_name == row.name) return {std::move(preset_name), debug_port, row.protocol, row.type, std::move(remote_root)};
  }
  const char* type = debug_port == 5678 ? "debugpy" : debug_port == 2345 ? "go" : "node";
  return {std::move(preset_name), debug_port, "Custom", type, std::move(remote_root)};
}

std::string build_debug_launch_config(const K8sDebugPreset& preset, std::uint16_t port, const std::string& pod_name,
                                      const std::string& ns) {
  // The configurations value has to be an array even for a single entry. ${workspaceFolder} is
  // written literally, for the editor to expand.
  const nlohmann::json config = {
      {"version", "0.2.0"},
      {"configurations",
       nlohmann::json::array({{{"localRoot", "${workspaceFolder}"},
                               {"name", "K8s Debug: " + pod_name + " (" + ns + ")"},
                               {"port", port},
                               {"remoteRoot", preset.remoteRoot},
                               {"request", "attach"},
                               {"type", preset.vscodeType}}})}};
  try {
    return config.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    // Text that is not UTF-8 cannot be written: the session keeps an empty
    // configuration.
    debug_log()->warn("Debug: launch configuration not written: {}", e.what());
    return std::string();
  }
}

// A pod without a spec object gives no rows, and neither does a container without ports.
std::vector<K8sContainerPortRow> container_port_rows(const nlohmann::json& pod) {
  std::vector<K8sContainerPortRow> rows;
  const auto spec = pod.find("spec");
  if (spec == pod.end() || !spec->is_object()) return rows;
  for (const auto& container : spec->value("containers", nlohmann::json::array())) {
    for (const auto& port : container.value("ports", nlohmann::json::array())) {
      K8sContainerPortRow row;
      row.containerName = container.value("name", std::string());
      // Keeps the low 16 bits so that the cast is well defined for larger numbers: 8080 stays
      // 8080, 70000 becomes 4464. A missing port becomes 0.
      row.port = static_cast<std::uint16_t>(port.value("containerPort", std::int64_t{0}) & 0xffff);
      row.protocol = port.value("protocol", std::string("TCP"));
      // Without a string name the field stays unset and is written as null, not as an empty
      // string.
      if (auto name = port.find("name"); name != port.end() && name->is_string()) row.name = name->get<std::string>();
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

namespace debug_commands {

// The order matters: the forward must exist before the session can name its port, and the session
// must be in the map before its watcher starts, because a watcher that finds no session quits.
asio::awaitable<std::string> k8s_debug_start(const CommandContext& ctx, Invocation& inv) {
  const auto& args = inv.args();
  const auto cluster = required_arg<std::string>(args, inv.name(), "clusterId");
  const auto ns = required_arg<std::string>(args, inv.name(), "namespace");
  const auto pod = required_arg<std::string>(args, inv.name(), "podName");
  const auto container = required_arg<std::string>(args, inv.name(), "container");
  auto preset_name = required_arg<std::string>(args, inv.name(), "presetName");
  auto remote_root = required_arg<std::string>(args, inv.name(), "remoteRoot");
  const auto debug_port = required_arg<std::uint16_t>(args, inv.name(), "debugPort");
  K8sDebugPreset preset = debug_preset_by_name(std::move(preset_name), debug_port, std::move(remote_root));

  std::optional<K8sPortForwardInfo> forward;
  // A coroutine cannot co_await inside a catch handler, so the handler only sets this flag and the
  // second attempt runs after it.
  bool retry = false;
  try {
    // Tries the same number on both ends first, so the local port normally equals the one in the
    // container.
    forward = co_await start_pod_port_forward(ctx.state, cluster, ns, pod, debug_port, debug_port);
  } catch (const CommandError& e) {
    if (!address_in_use(e)) throw;
    retry = true;
  }
  // Local port 0 lets the system pick a free one. The choice comes back in localPort; the port in
  // the container is unchanged.
  if (retry) forward = co_await start_pod_port_forward(ctx.state, cluster, ns, pod, 0, debug_port);

  K8sDebugSession session;
  session.sessionId = core::host_resolver::random_uuid_v4();
  // Uses the local port actually bound, since the editor connects to this machine. It must run
  // before the preset is moved into the session below.
  session.launchConfig = build_debug_launch_config(preset, forward->localPort, pod, ns);
  session.podName = pod;
  session.container = container;
  session.namespace_ = ns;
  session.clusterId = cluster;
  session.preset = std::move(preset);
  session.localPort = forward->localPort;
  session.remotePort = debug_port;
  session.forwardId = forward->id;
  session.status = "active";
  {
    auto write = co_await ctx.state.k8s_debug_sessions->mutex.lock();
    ctx.state.k8s_debug_sessions->value.insert_or_assign(session.sessionId, session);
  }
  // The state is cloned because the watcher must not depend on the command context.
  DebugWatch watch{state::clone_app_state(ctx.state), session.sessionId, cluster, ns, pod, forward->id};
  ctx.state.long_tasks->spawn(co_await asio::this_coro::executor, watch_debug_session_pod(std::move(watch)),
                              "k8s debug watcher");
  debug_log()->info("Debug: started session {} for {}/{}", session.sessionId, ns, pod);
  co_return json::to_text(session);
}

// An unknown or already stopped id also answers null, so stopping twice is harmless. Finding and
// erasing happen under one lock, so of two concurrent stops only one gets the session and closes
// its forward.
asio::awaitable<std::string> k8s_debug_stop(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "sessionId");
  std::optional<K8sDebugSession> removed;
  {
    auto write = co_await ctx.state.k8s_debug_sessions->mutex.lock();
    auto& sessions = ctx.state.k8s_debug_sessions->value;
    if (auto it = sessions.find(id); it != sessions.end()) {
      // Moved out before the erase destroys it, since the forward id is needed after the lock is
      // released.
      removed = std::move(it->second);
      sessions.erase(it);
    }
  }
  if (!removed) co_return "null";
  co_await stop_port_forward(ctx.state, removed->forwardId);
  debug_log()->info("Debug: stopped session {}", id);
  co_return "null";
}

// Copies the sessions under a shared lock and turns them into text after releasing it, so writers
// wait only for the copy.
asio::awaitable<std::string> k8s_debug_list_sessions(const CommandContext& ctx, Invocation&) {
  std::vector<K8sDebugSession> sessions;
  {
    auto read = co_await ctx.state.k8s_debug_sessions->mutex.lock_shared();
    // The map keeps its keys, the session ids, in ascending byte order.
    for (const auto& [id, session] : ctx.state.k8s_debug_sessions->value) sessions.push_back(session);
  }
  co_return json::to_text(sessions);
}

// Reads the pod from the cluster on each call and needs no debug session, so it can serve to
// choose a port before one is started.
asio::awaitable<std::string> k8s_list_container_ports(const CommandContext& ctx, Invocation& inv) {
  const auto cluster = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  const auto ns = required_arg<std::string>(inv.args(), inv.name(), "namespace");
  const auto pod = required_arg<std::string>(inv.args(), inv.name(), "podName");
  auto client = co_await frame_client(ctx, cluster);
  auto reading = read_debug_pod(std::move(client), ns, pod);
  const nlohmann::json object = co_await run_client_request(std::move(reading));
  co_return json::to_text(container_port_rows(object));
}

}  // namespace debug_commands

}  // namespace tidewharf::gui::commands::k8s
