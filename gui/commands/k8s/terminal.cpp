#include "gui/commands/k8s/terminal.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/async/spawn.hpp"
#include "core/host_resolver/uuid.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/api/request_path.hpp"
#include "core/k8s/api/ws_channel.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/commands/k8s/frame.hpp"
#include "gui/commands/terminal_event.hpp"
#include "gui/commands/terminal_output.hpp"
#include "gui/state/app_state.hpp"
#include "gui/state/state_services.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands::k8s {

namespace asio = boost::asio;
using core::error::CommandError;
using core::k8s::api::ExecSession;

namespace {

const std::shared_ptr<spdlog::logger>& pod_terminal_log() {
  static const auto log = platform::module_logger("tidewharf_lib::commands::k8s::terminal");
  return log;
}

constexpr std::size_t kTerminalReadSize = 8192;
constexpr const char* kBannerEnded = "[Tidewharf] Terminal session ended.";

// A session's standard input, shared by the input map and its writers.
class PodTerminalInput final : public state::TerminalInputWriter {
 public:
  explicit PodTerminalInput(std::shared_ptr<ExecSession> exec) : exec_(std::move(exec)) {}
  asio::awaitable<void> write(std::string bytes) override { co_await exec_->write_stdin(bytes); }

 private:
  std::shared_ptr<ExecSession> exec_;
};

struct PodTerminalRun {
  state::AppState state;
  std::shared_ptr<shell::FrontendChannel> channel;
  std::shared_ptr<ExecSession> exec;
  core::streaming::CancelReceiver cancel;
  std::string ns, pod, container, shell, session_id;
};

asio::awaitable<void> read_pod_terminal_output(std::shared_ptr<PodTerminalRun> run) {
  using namespace asio::experimental::awaitable_operators;
  std::string buffer(kTerminalReadSize, '\0');
  PodTerminalEnd end;
  for (;;) {
    std::optional<std::string> failure;
    std::variant<std::monostate, std::size_t> got;
    try {
      got = co_await (run->cancel.wait() || run->exec->read_some(asio::buffer(buffer)));
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (failure) {
      pod_terminal_log()->error("failed to read k8s terminal output: {}", *failure);
      end = {PodTerminalEnd::Kind::Failed, end.had_output, *failure};
      break;
    }
    if (got.index() == 0) {
      run->exec->abort();
      end = {PodTerminalEnd::Kind::Detached, end.had_output, {}};
      break;
    }
    const std::size_t n = std::get<1>(got);
    if (n == 0) {
      end = {PodTerminalEnd::Kind::Ended, end.had_output, {}};
      break;
    }
    end.had_output = true;
    if (!run->channel->send(k8s_terminal_output_message(std::string_view(buffer.data(), n)))) {
      run->exec->abort();
      end = {PodTerminalEnd::Kind::Detached, true, {}};
      break;
    }
  }
  const std::optional<std::string> exec_error = co_await run->exec->finished();
  if (end.kind != PodTerminalEnd::Kind::Detached && exec_error)
    end = {PodTerminalEnd::Kind::Failed, end.had_output, *exec_error};
  if (auto banner = terminal_error_banner(end, run->ns, run->pod, run->container, run->shell))
    run->channel->send(k8s_terminal_output_message(*banner));
  co_await state::close_k8s_terminal_session(run->state, run->session_id);
}

std::string container_state(const nlohmann::json& status) {
  const auto state = status.find("state");
  if (state == status.end() || !state->is_object()) return "Unknown";
  if (state->contains("running")) return "Running";
  if (state->contains("waiting")) return "Waiting";
  if (state->contains("terminated")) return "Terminated";
  return "Unknown";
}

}  // namespace

void check_pod_terminal_available(const nlohmann::json& pod, const std::string& ns, const std::string& pod_name,
                                  const std::string& container) {
  const nlohmann::json status = pod.value("status", nlohmann::json::object());
  const auto phase_value = status.is_object() ? status.find("phase") : status.end();
  const std::string phase = status.is_object() && phase_value != status.end() && phase_value->is_string()
                                ? phase_value->get<std::string>()
                                : "Unknown";
  if (phase != "Running") {
    throw CommandError::other("Terminal is only available for running pods. Pod " + ns + "/" + pod_name + " is " +
                              phase + ".");
  }
  const nlohmann::json* found = nullptr;
  if (auto statuses = status.find("containerStatuses"); statuses != status.end() && statuses->is_array()) {
    for (const auto& s : *statuses) {
      if (s.value("name", nlohmann::json()) == container) {
        found = &s;
        break;
      }
    }
  }
  if (!found)
    throw CommandError::other("Container '" + container + "' was not found in pod " + ns + "/" + pod_name + ".");
  const std::string state = container_state(*found);
  if (state != "Running") {
    throw CommandError::other("Terminal is only available for running containers. Container '" + container +
                              "' in pod " + ns + "/" + pod_name + " is " + state + ".");
  }
}

CommandError pod_exec_error(const std::exception& error, const std::string& ns, const std::string& pod_name,
                            const std::string& container) {
  const auto* kube = dynamic_cast<const core::k8s::api::KubeError*>(&error);
  if (kube && kube->kind() == core::k8s::api::KubeError::Kind::Api && kube->http_code() == 404) {
    return CommandError::other(
        "Kubernetes exec over WebSocket is unavailable for " + ns + "/" + pod_name + " (" + container +
        "). This app currently relies on the WebSocket exec endpoint. Older clusters need Kubernetes 1.29+ with "
        "the TranslateStreamCloseWebsocketRequests feature gate enabled, and some API proxies do not forward exec "
        "WebSocket upgrades correctly.");
  }
  return CommandError(CommandError::Kind::KubeClientError, error.what());
}

std::optional<std::string> terminal_error_banner(const PodTerminalEnd& end, const std::string& ns,
                                                 const std::string& pod_name, const std::string& container,
                                                 const std::string& shell) {
  switch (end.kind) {
    case PodTerminalEnd::Kind::Detached:
      return std::nullopt;
    case PodTerminalEnd::Kind::Ended:
      return (end.had_output ? std::string("\r\n") : std::string()) + kBannerEnded + "\r\n";
    case PodTerminalEnd::Kind::Failed:
      if (end.had_output) return "\r\n[Tidewharf] Terminal session ended with an error: " + end.message + "\r\n";
      return "[Tidewharf] Terminal session failed before any output: " + end.message + ". Shell '" + shell +
             "' may be unavailable in container '" + container + "' (" + ns + "/" + pod_name +
             "). Try a different shell.\r\n";
  }
  return std::nullopt;
}

namespace terminal_commands {

asio::awaitable<std::string> k8s_open_terminal(const CommandContext& ctx, Invocation& inv) {
  const auto& args = inv.args();
  const auto cluster = required_arg<std::string>(args, inv.name(), "clusterId");
  const auto ns = required_arg<std::string>(args, inv.name(), "namespace");
  const auto pod = required_arg<std::string>(args, inv.name(), "podName");
  const auto container = required_arg<std::string>(args, inv.name(), "container");
  const auto shell = required_arg<std::string>(args, inv.name(), "shell");
  auto channel = inv.channel();
  state::KubeClient client = co_await state::k8s_client_for_cluster(ctx.state, cluster);
  const std::string session_id = core::host_resolver::random_uuid_v4();
  core::k8s::api::KubeRequest read;
  read.target = core::k8s::api::resource_path(core::k8s::api::ResourceType{"", "v1", "pods", true}, ns, pod);
  auto reading = client.json(std::move(read));
  const nlohmann::json object = co_await run_client_request(std::move(reading));
  check_pod_terminal_available(object, ns, pod, container);

  std::optional<ExecSession> opened;
  std::optional<CommandError> failure;
  try {
    core::k8s::api::ExecOptions options{container, {shell}, true};
    opened.emplace(co_await ExecSession::open(client, ns, pod, std::move(options)));
  } catch (const std::exception& e) {
    failure = pod_exec_error(e, ns, pod, container);
  }
  if (failure) throw std::move(*failure);
  auto exec = std::make_shared<ExecSession>(std::move(*opened));

  auto input = std::make_shared<state::Locked<std::shared_ptr<state::TerminalInputWriter>>>();
  input->value = std::make_shared<PodTerminalInput>(exec);
  {
    auto guard = co_await ctx.state.k8s_terminal_inputs->mutex.lock();
    ctx.state.k8s_terminal_inputs->value.insert_or_assign(session_id, std::move(input));
  }
  auto executor = co_await asio::this_coro::executor;
  std::weak_ptr<ExecSession> sizes = exec;
  state::TerminalSizeSender resize = [executor, sizes, session_id](std::uint16_t cols, std::uint16_t rows) {
    auto send = [](std::weak_ptr<ExecSession> sizes, std::string id, std::uint16_t cols,
                   std::uint16_t rows) -> asio::awaitable<void> {
      std::optional<std::string> failure;
      if (auto exec = sizes.lock()) {
        try {
          co_await exec->resize(cols, rows);
        } catch (const std::exception& e) {
          failure = e.what();
        }
      } else {
        failure = "the session has ended";
      }
      if (failure) pod_terminal_log()->error("failed to resize k8s terminal {}: {}", id, *failure);
    };
    core::async::spawn_logged(executor, send(sizes, session_id, cols, rows), "k8s terminal resize");
  };
  {
    auto guard = co_await ctx.state.k8s_terminal_resizers->mutex.lock();
    ctx.state.k8s_terminal_resizers->value.insert_or_assign(session_id, std::move(resize));
  }
  {
    auto guard = co_await ctx.state.k8s_terminal_pods->mutex.lock();
    ctx.state.k8s_terminal_pods->value.insert_or_assign(session_id, pod);
  }
  auto signal = core::streaming::make_cancel_signal(executor);
  co_await ctx.state.stream_registry->register_stream(streams::build_stream_key(kTerminalScope, session_id),
                                                      std::move(signal.sender));
  auto run = std::make_shared<PodTerminalRun>(PodTerminalRun{state::clone_app_state(ctx.state), std::move(channel),
                                                             std::move(exec), std::move(signal.receiver), ns, pod,
                                                             container, shell, session_id});
  ctx.state.stream_registry->spawn_task(executor, read_pod_terminal_output(std::move(run)), "k8s terminal output");
  co_return nlohmann::json(session_id).dump();
}

asio::awaitable<std::string> k8s_handle_terminal_event(const CommandContext& ctx, Invocation& inv) {
  const K8sTerminalEvent event = read_k8s_terminal_event_arg(inv.args(), inv.name());
  if (const auto* input = std::get_if<K8sTerminalInputEvent>(&event.value)) {
    std::shared_ptr<state::Locked<std::shared_ptr<state::TerminalInputWriter>>> handle;
    {
      auto guard = co_await ctx.state.k8s_terminal_inputs->mutex.lock();
      auto it = ctx.state.k8s_terminal_inputs->value.find(input->session_id);
      if (it != ctx.state.k8s_terminal_inputs->value.end()) handle = it->second;
    }
    if (!handle) {
      pod_terminal_log()->warn("no input handle found for k8s terminal session {}", input->session_id);
      co_return "null";
    }
    std::optional<std::string> failure;
    {
      auto guard = co_await handle->mutex.lock();
      if (!input->data.empty() && handle->value) {
        std::string bytes(input->data.begin(), input->data.end());
        try {
          co_await handle->value->write(std::move(bytes));
        } catch (const std::exception& e) {
          failure = e.what();
        }
      }
    }
    if (failure) pod_terminal_log()->error("failed to write to k8s terminal input: {}", *failure);
  } else if (const auto* resize = std::get_if<K8sTerminalResizeEvent>(&event.value)) {
    state::TerminalSizeSender sender;
    {
      auto guard = co_await ctx.state.k8s_terminal_resizers->mutex.lock();
      auto it = ctx.state.k8s_terminal_resizers->value.find(resize->session_id);
      if (it != ctx.state.k8s_terminal_resizers->value.end()) sender = it->second;
    }
    if (sender) sender(resize->cols, resize->rows);
  } else if (const auto* close = std::get_if<K8sTerminalCloseEvent>(&event.value)) {
    co_await state::close_k8s_terminal_session(ctx.state, close->session_id);
  }
  co_return "null";
}

}  // namespace terminal_commands

}  // namespace tidewharf::gui::commands::k8s
