#include "gui/commands/k8s/k3d.hpp"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include <boost/asio/this_coro.hpp>
#include <re2/re2.h>

#include "core/async/blocking.hpp"
#include "core/error/command_error.hpp"
#include "core/host_resolver/uuid.hpp"
#include "core/managed_binary/release.hpp"
#include "core/managed_binary/semver.hpp"
#include "core/managed_binary/status.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/commands/k8s/tools.hpp"
#include "gui/state/state_services.hpp"
#include "gui/streaming/channel_pump.hpp"
#include "platform/child_process.hpp"
#include "platform/unicode_space.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

namespace asio = boost::asio;
namespace mb = core::managed_binary;
using core::error::CommandError;

CommandError k3d_failed(std::string text) { return CommandError(CommandError::Kind::K3dCommandFailed, std::move(text)); }

std::filesystem::path require_k3d(const shell::AppHandle& app) {
  std::optional<std::filesystem::path> k3d = resolve_k3d_binary(app);
  if (!k3d) throw CommandError(CommandError::Kind::K3dNotInstalled);
  return *k3d;
}

platform::ChildCommand k3d_command(const std::filesystem::path& program, std::vector<std::string> args) {
  platform::ChildCommand command;
  command.program = program.string();
  command.args = std::move(args);
  return command;
}

// One run to its exit, both outputs captured; std::system_error when it
// cannot start or be waited for.
asio::awaitable<platform::CapturedRun> run_k3d(const std::filesystem::path& program, std::vector<std::string> args) {
  platform::ChildCommand command = k3d_command(program, std::move(args));
  co_return co_await platform::run_captured(std::move(command));
}

// A run whose failure to start, or non-zero exit, is the command's error:
// K3dCommandFailed with the system's text, or with what `failure_text`
// makes of the run.
template <class FailureText>
asio::awaitable<platform::CapturedRun> run_k3d_or_fail(const std::filesystem::path& program,
                                                       std::vector<std::string> args, FailureText failure_text) {
  std::optional<platform::CapturedRun> run;
  std::optional<std::string> start_failure;
  try {
    run = co_await run_k3d(program, std::move(args));
  } catch (const std::system_error& e) {
    start_failure = e.code().message();
  }
  if (start_failure) throw k3d_failed(std::move(*start_failure));
  if (run->exit_code != 0) throw k3d_failed(failure_text(*run));
  co_return std::move(*run);
}

// The wait was cancelled (the stream stopped), not the pipe or the child
// failing.
bool is_cancellation(const std::system_error& e) { return e.code() == std::errc::operation_canceled; }

// The creation itself: k3d's lines forwarded as they come (a pipe's lines
// end at its first line that is not UTF-8, the rest still drained), then,
// on exit code 0, the cluster's context stored and "done" sent. Dropped
// while k3d runs, the child's process group is killed with the lines.
asio::awaitable<void> run_k3d_cluster_create(std::filesystem::path program, std::string name,
                                             std::vector<std::string> args, state::AppState state,
                                             streaming::TaskProgress<K3dProgressMessage> progress) {
  const auto executor = co_await asio::this_coro::executor;
  std::unique_ptr<platform::ChildLines> child;
  std::optional<std::string> start_failure;
  try {
    child = std::make_unique<platform::ChildLines>(executor, k3d_command(program, std::move(args)));
  } catch (const std::system_error& e) {
    start_failure = e.code().message();
  }
  if (start_failure) throw k3d_failed(std::move(*start_failure));
  bool pipe_ended[2] = {false, false};
  for (;;) {
    std::optional<platform::ChildLine> line;
    try {
      line = co_await child->next();
    } catch (const std::system_error& e) {
      if (is_cancellation(e)) throw;
      break;  // a failed pipe ends the lines, not the creation
    }
    if (!line) break;
    bool& ended = pipe_ended[line->stream == platform::ChildStream::Out ? 0 : 1];
    if (ended) continue;
    if (!platform::valid_utf8(line->text)) {
      ended = true;
      continue;
    }
    progress.send(K3dProgressMessage{std::move(line->text)});
  }
  std::optional<int> code;
  std::optional<std::string> wait_failure;
  try {
    code = co_await child->wait();
  } catch (const std::system_error& e) {
    if (is_cancellation(e)) throw;
    wait_failure = e.code().message();
  }
  if (wait_failure) throw k3d_failed(std::move(*wait_failure));
  if (*code != 0) throw k3d_failed("k3d cluster create failed");
  const std::string id = "k3d-" + name;
  state::K8sClusterDetails details{id, std::nullopt};
  co_await state::record_k8s_cluster_details(state, id, std::move(details));
  progress.send(K3dProgressMessage{core::k8s::K8sClusterSummary{id, name, "k3d", "running", id}});
}

using ClusterAction = const char*;

// start, stop and delete: the name checked, then one k3d run.
asio::awaitable<std::string> run_cluster_action(const CommandContext& ctx, Invocation& inv, ClusterAction verb) {
  const std::string name = required_arg<std::string>(inv.args(), inv.name(), "name");
  validate_cluster_name(name);
  const std::filesystem::path k3d = require_k3d(*ctx.app);
  std::vector<std::string> args{"cluster", verb, name};
  // Named before the co_await: GCC 12 destroys a temporary of a co_await
  // expression twice.
  auto standard_error = [](const platform::CapturedRun& run) { return platform::utf8_lossy(run.err); };
  (void)co_await run_k3d_or_fail(k3d, std::move(args), standard_error);
  const std::string id = "k3d-" + name;
  if (std::string_view(verb) == "delete") co_await state::forget_k8s_cluster(ctx.state, id);
  co_return "null";
}

}  // namespace

std::optional<std::filesystem::path> resolve_k3d_binary(const shell::AppHandle& app) {
  std::filesystem::path managed = managed_k3d_path(app);
  if (mb::metadata_readable(managed)) return managed;
  return platform::find_program("k3d");
}

K3dSource k3d_binary_source(const shell::AppHandle& app, const std::filesystem::path& path) {
  return path.compare(managed_k3d_path(app)) == 0 ? K3dSource::managed : K3dSource::system;
}

std::optional<std::string> parse_k3d_version(std::string_view output) {
  const re2::RE2 pattern("k3d version v(\\d+\\.\\d+\\.\\d+)");
  if (!pattern.ok()) return std::nullopt;
  std::string version;
  if (!re2::RE2::PartialMatch(output, pattern, &version)) return std::nullopt;
  return version;
}

bool k3d_version_too_old(std::string_view version) {
  static const mb::SemVer kMinimum{5, 0, 0, {}, {}};
  const std::optional<mb::SemVer> parsed = mb::parse_semver(version);
  return parsed && *parsed < kMinimum;
}

std::string k3d_version_text(std::string_view output) {
  return parse_k3d_version(output).value_or(platform::trim_unicode_space(output));
}

void validate_cluster_name(std::string_view name) {
  if (name.empty() || name.size() > 64) throw CommandError::other("Cluster name must be 1-64 characters");
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) throw CommandError::other("Cluster name may only contain alphanumeric characters, hyphens, and dots");
  }
  if (name.front() == '-') throw CommandError::other("Cluster name must not start with a hyphen");
}

std::vector<std::string> k3d_create_args(const std::string& name, const K3dClusterConfig& config) {
  std::vector<std::string> args{"cluster", "create", name};
  if (config.servers) args.insert(args.end(), {"--servers", std::to_string(*config.servers)});
  if (config.agents) args.insert(args.end(), {"--agents", std::to_string(*config.agents)});
  if (config.image) args.insert(args.end(), {"--image", *config.image});
  for (const auto& port : config.port_mappings.value_or(std::vector<K3dPortMapping>{})) {
    args.insert(args.end(), {"-p", std::to_string(port.host) + ":" + std::to_string(port.container) + "/" +
                                       port.protocol.value_or("tcp")});
  }
  if (config.enable_registry.value_or(false)) {
    args.insert(args.end(), {"--registry-create", "tidewharf-registry:" + std::to_string(config.registry_port.value_or(5000))});
  }
  for (const auto& volume : config.volumes.value_or(std::vector<K3dVolumeMount>{})) {
    args.insert(args.end(), {"--volume", volume.source + ":" + volume.destination});
  }
  for (const auto& [key, value] : config.env_vars.value_or(std::map<std::string, std::string>{})) {
    args.insert(args.end(), {"--env", key + "=" + value});
  }
  if (config.network) args.insert(args.end(), {"--network", *config.network});
  if (config.kube_api_port) args.insert(args.end(), {"--api-port", std::to_string(*config.kube_api_port)});
  if (config.no_lb.value_or(false)) args.emplace_back("--no-lb");
  if (config.timeout) args.insert(args.end(), {"--timeout", *config.timeout});
  return args;
}

std::string generated_cluster_name() { return "tidewharf-" + core::host_resolver::random_uuid_v4().substr(0, 8); }

namespace k8s_commands {

Answer k8s_check_k3d(const CommandContext& ctx, Invocation&) {
  const std::optional<std::filesystem::path> k3d = resolve_k3d_binary(*ctx.app);
  const std::string not_installed = json::to_text(K3dStatus{std::monostate{}});
  if (!k3d) co_return not_installed;
  std::optional<platform::CapturedRun> run;
  try {
    std::vector<std::string> args{"version"};
    run = co_await run_k3d(*k3d, std::move(args));
  } catch (const std::system_error&) {
    // A k3d that cannot start is no usable k3d: reported as not installed.
  }
  if (!run || run->exit_code != 0) co_return not_installed;
  const std::string output = platform::utf8_lossy(run->out);
  const K3dSource source = k3d_binary_source(*ctx.app, *k3d);
  const std::optional<std::string> version = parse_k3d_version(output);
  K3dStatus status{std::monostate{}};
  if (version && k3d_version_too_old(*version)) {
    status.value.emplace<2>(K3dInstallation{*version, source});
  } else {
    status.value.emplace<0>(K3dInstallation{version.value_or(platform::trim_unicode_space(output)), source});
  }
  co_return json::to_text(status);
}

Answer k8s_start_cluster(const CommandContext& ctx, Invocation& inv) {
  co_return co_await run_cluster_action(ctx, inv, "start");
}
Answer k8s_stop_cluster(const CommandContext& ctx, Invocation& inv) {
  co_return co_await run_cluster_action(ctx, inv, "stop");
}
Answer k8s_delete_cluster(const CommandContext& ctx, Invocation& inv) {
  co_return co_await run_cluster_action(ctx, inv, "delete");
}

Answer k8s_create_cluster(const CommandContext& ctx, Invocation& inv) {
  const K3dClusterConfig config = required_arg<K3dClusterConfig>(inv.args(), inv.name(), "config");
  auto channel = inv.channel();
  const std::filesystem::path k3d = require_k3d(*ctx.app);
  const std::string name = config.name ? *config.name : generated_cluster_name();
  validate_cluster_name(name);
  const auto executor = co_await asio::this_coro::executor;
  auto [sender, receiver] = streaming::make_task_progress<K3dProgressMessage>(executor);
  streams::StreamKey key = streams::build_stream_key("k3d-create", name);
  streaming::TaskStream<K3dProgressMessage> source(
      std::move(receiver),
      run_k3d_cluster_create(k3d, name, k3d_create_args(name, config), state::clone_app_state(ctx.state), std::move(sender)));
  co_await streaming::stream_to_channel(ctx.state.stream_registry, std::move(key), std::move(channel),
                                        std::move(source));
  co_return "null";
}

Answer k8s_check_k3d_update(const CommandContext& ctx, Invocation&) {
  const std::filesystem::path k3d = require_k3d(*ctx.app);
  std::vector<std::string> args{"version"};
  auto trimmed_error = [](const platform::CapturedRun& r) {
    return platform::trim_unicode_space(platform::utf8_lossy(r.err));
  };
  platform::CapturedRun run = co_await run_k3d_or_fail(k3d, std::move(args), trimmed_error);
  const std::string current = k3d_version_text(platform::utf8_lossy(run.out));
  const ToolFeed feed = read_tool_feed();
  const mb::ReleaseSummary release = co_await latest_k3d_release(feed);
  const std::string latest = mb::release_version(release.tag_name);
  const std::optional<mb::SemVer> a = mb::parse_semver(current), b = mb::parse_semver(latest);
  const bool has_update = a && b ? *b > *a : current != latest;
  co_return json::to_text(K3dUpdateStatus{current, latest, has_update});
}

Answer k8s_uninstall_k3d(const CommandContext& ctx, Invocation&) {
  const std::filesystem::path managed = managed_k3d_path(*ctx.app);
  if (!mb::metadata_readable(managed)) co_return "null";
  // unlink, not remove: a folder in its place is refused, never deleted.
  auto remove = [managed] { return ::unlink(managed.c_str()) == 0 ? 0 : errno; };
  const int failure = co_await core::async::run_blocking(std::move(remove));
  if (failure != 0) throw CommandError(core::error::IoError::from(std::error_code(failure, std::generic_category())));
  co_return "null";
}

Answer k8s_open_k3d_dir(const CommandContext& ctx, Invocation&) {
  const std::filesystem::path dir = k8s_tool_dir(*ctx.app);
  if (!mb::metadata_readable(dir)) {
    auto create = [dir] {
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      return ec;
    };
    const std::error_code ec = co_await core::async::run_blocking(std::move(create));
    if (ec) throw CommandError(core::error::IoError::from(ec));
  }
  const auto executor = co_await asio::this_coro::executor;
  std::optional<std::error_code> start_failure;
  try {
    // Detached, as the opener plug-in starts it: not waited for.
    platform::spawn_reaped(executor, platform::ChildCommand{"xdg-open", {dir.string()}, {}, std::nullopt});
  } catch (const std::system_error& e) {
    start_failure = e.code();
  }
  if (start_failure) throw CommandError(core::error::IoError::from(*start_failure));
  co_return "null";
}

}  // namespace k8s_commands

}  // namespace tidewharf::gui::commands::k8s
