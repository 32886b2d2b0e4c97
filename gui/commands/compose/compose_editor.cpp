#include "gui/commands/compose/compose_editor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "core/async/blocking.hpp"
#include "core/compose/arguments.hpp"
#include "core/compose/cli_command.hpp"
#include "core/error/core_api_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/compose/compose.hpp"
#include "gui/state/compose_probe.hpp"
#include "gui/streaming/channel_pump.hpp"
#include "json/record.hpp"
#include "platform/child_process.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace hr = core::host_resolver;
using core::error::CommandError;
using core::error::CoreApiError;
using core::error::IoError;

ComposeEditorError::ComposeEditorError(Kind kind, std::string display) : kind_(kind), display_(std::move(display)) {}

ComposeEditorError ComposeEditorError::cli_not_found(std::string lookup_text) {
  return {Kind::CliNotFound, std::move(lookup_text)};
}
ComposeEditorError ComposeEditorError::non_local_host(const std::string& key) {
  return {Kind::NonLocalHost, "compose editor only supports local Docker hosts; active host is " + key};
}
ComposeEditorError ComposeEditorError::host_mismatch(const std::string& host_id, const std::string& key) {
  return {Kind::HostMismatch, "host mismatch: expected " + host_id + ", active client is " + key};
}
ComposeEditorError ComposeEditorError::file_not_found(const std::string& path) {
  return {Kind::FileNotFound, "compose file not found: " + path};
}
ComposeEditorError ComposeEditorError::spawn_failed(const std::string& system_text) {
  return {Kind::SpawnFailed, "failed to spawn docker: " + system_text};
}
ComposeEditorError ComposeEditorError::command(CommandError error) {
  ComposeEditorError e(Kind::Command, error.what());
  e.command_ = std::move(error);
  return e;
}
ComposeEditorError ComposeEditorError::io(IoError error) {
  ComposeEditorError e(Kind::Io, error.message);
  e.io_ = std::move(error);
  return e;
}

CommandError ComposeEditorError::into_command_error() const {
  if (command_) return *command_;
  if (io_) return CommandError(*io_);
  return {CommandError::Kind::Command, display_};
}

CommandError editor_error_into_command_error(const ComposeEditorError& e) { return e.into_command_error(); }

namespace {

CommandError editor_refusal(std::string text) { return {CommandError::Kind::Command, std::move(text)}; }

// Whether the path begins at the root: the only absolute form here.
bool absolute_text(std::string_view path) { return !path.empty() && path.front() == '/'; }

// A step of an editor command: its ComposeEditorError as the command's
// error; the state's own errors pass unchanged.
template <class T>
asio::awaitable<T> editor_step(asio::awaitable<T> step) {
  return step_with_error_mapped<ComposeEditorError>(std::move(step), &editor_error_into_command_error);
}

ComposeEditorError io_failure(std::error_code ec) { return ComposeEditorError::io(IoError::from(ec)); }

struct CanonicalFile {
  std::optional<std::string> path;
  std::optional<std::error_code> failure;
  bool not_found = false;
  bool not_a_file = false;
};

CanonicalFile canonical_file(const std::string& path) {
  CanonicalFile out;
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) {
    out.not_found = ec == std::errc::no_such_file_or_directory;
    out.failure = ec;
    return out;
  }
  const fs::file_status status = fs::status(canonical, ec);
  if (ec) {
    out.failure = ec;
    return out;
  }
  out.not_a_file = !fs::is_regular_file(status);
  out.path = platform::utf8_lossy(canonical.string());
  return out;
}

// "docker" with the run's arguments after "compose", aimed at the
// connection's engine.
platform::ChildCommand editor_command(const LocalComposeHost& host, const std::vector<std::string>& args) {
  platform::ChildCommand command;
  try {
    command = compose_cli_command(host.runtime);
  } catch (const CommandError& e) {
    throw ComposeEditorError::cli_not_found(e.message());
  }
  command.args = {"compose"};
  command.args.insert(command.args.end(), args.begin(), args.end());
  if (auto value = core::compose::docker_host_value(host.client)) command.env["DOCKER_HOST"] = *value;
  return command;
}

// The file is made here and nowhere else: an existing one is never
// truncated.
std::string write_new_stack_file(const ComposeCreateStackFileRequest& request) {
  std::error_code ec;
  fs::create_directories(request.save_dir, ec);
  if (ec) throw io_failure(ec);
  const fs::path target = fs::path(request.save_dir) / request.file_name;
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    if (err == EEXIST) throw ComposeEditorError::command(editor_refusal("A compose file already exists at that path."));
    throw io_failure(std::error_code(err, std::generic_category()));
  }
  std::size_t written = 0;
  std::optional<std::error_code> failed;
  while (written < request.contents.size()) {
    const ssize_t n = ::write(fd, request.contents.data() + written, request.contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = std::error_code(n < 0 ? errno : EIO, std::generic_category());
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && !failed) failed = std::error_code(errno, std::generic_category());
  if (failed) throw io_failure(*failed);
  return platform::utf8_lossy(target.string());
}

std::string default_stacks_folder() {
  const char* home = std::getenv("HOME");
  const fs::path base = home && *home ? fs::path(home) : fs::temp_directory_path();
  const fs::path folder = base / "Tidewharf" / "stacks";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw CommandError(IoError::from(ec));
  return platform::utf8_lossy(folder.string());
}

}  // namespace

void ensure_compose_host_matches(const std::string& host_id, const hr::DockerClient& client) {
  const std::string key = state::docker_client_key(client);
  if (host_id != key) throw ComposeEditorError::host_mismatch(host_id, key);
}

asio::awaitable<LocalComposeHost> require_local_compose_host(const state::AppState& state, std::string host_id) {
  hr::DockerClient client = co_await state::current_docker_client(state);
  if (client.kind() != hr::DockerClient::Kind::Local) {
    throw ComposeEditorError::non_local_host(state::docker_client_key(client));
  }
  hr::RuntimeContext runtime = co_await state::runtime_context_for_client(state, client);
  try {
    core::compose::ensure_compose_supported(runtime);
  } catch (const CoreApiError& e) {
    throw ComposeEditorError::command(editor_refusal(*e.text()));
  }
  ensure_compose_host_matches(host_id, client);
  co_return LocalComposeHost{std::move(client), std::move(runtime)};
}

asio::awaitable<std::string> resolve_compose_file_path(std::string path) {
  if (!absolute_text(path)) {
    throw ComposeEditorError::command(editor_refusal("compose file path must be absolute: " + path));
  }
  auto look = [path] { return canonical_file(path); };
  CanonicalFile found = co_await core::async::run_blocking(std::move(look));
  if (found.not_found) throw ComposeEditorError::file_not_found(path);
  if (found.failure) throw io_failure(*found.failure);
  if (found.not_a_file) {
    throw ComposeEditorError::command(editor_refusal("compose file path must point to a file: " + path));
  }
  co_return std::move(*found.path);
}

std::vector<std::string> build_compose_cli_args(const std::optional<std::string>& project_name,
                                                const std::string& compose_file,
                                                const std::optional<std::string>& project_directory,
                                                const std::vector<std::string>& action) {
  std::vector<std::string> args;
  if (project_name) args.insert(args.end(), {"-p", *project_name});
  args.insert(args.end(), {"-f", compose_file});
  if (project_directory) args.insert(args.end(), {"--project-directory", *project_directory});
  args.insert(args.end(), action.begin(), action.end());
  return args;
}

void validate_stack_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    throw editor_refusal("compose file name must not include directories");
  }
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (!lower.ends_with(".yaml") && !lower.ends_with(".yml")) {
    throw editor_refusal("compose file name must end with .yaml or .yml");
  }
}

asio::awaitable<void> run_compose_editor_cli(ComposeEditorRun run, streaming::TaskProgress<ComposeApplyEvent> events) {
  const std::vector<std::string> action = {"up", "-d"};
  const auto args = build_compose_cli_args(run.project_name, run.compose_file, run.project_directory, action);
  std::optional<platform::ChildCommand> command;
  try {
    command = editor_command(run.host, args);
  } catch (const ComposeEditorError& e) {
    throw e.into_command_error();
  }
  events.send(ComposeApplyEvent{ComposeApplyStarted{}});
  const auto executor = co_await asio::this_coro::executor;
  std::optional<platform::ChildLines> child;
  try {
    child.emplace(executor, *command);
  } catch (const std::system_error& e) {
    throw ComposeEditorError::spawn_failed(e.code().message()).into_command_error();
  }
  // Each pipe is forwarded until its end or its first line that is not
  // text; the rest of that pipe is still drained, so the child never
  // stalls on a full pipe.
  bool out_text = true;
  bool err_text = true;
  std::string stderr_text;
  for (;;) {
    std::optional<platform::ChildLine> line;
    try {
      line = co_await child->next();
    } catch (const std::system_error&) {
      // A pipe that fails ends the reading like its end; the exit below
      // still decides the outcome.
      break;
    }
    if (!line) break;
    const bool out = line->stream == platform::ChildStream::Out;
    bool& forwarding = out ? out_text : err_text;
    if (!forwarding) continue;
    if (!platform::valid_utf8(line->text)) {
      forwarding = false;
      continue;
    }
    if (out) {
      events.send(ComposeApplyEvent{ComposeApplyStdout{std::move(line->text)}});
      continue;
    }
    stderr_text += line->text + "\n";
    events.send(ComposeApplyEvent{ComposeApplyStderr{std::move(line->text)}});
  }
  std::optional<int> code;
  std::optional<std::string> wait_failure;
  try {
    code = co_await child->wait();
  } catch (const std::system_error& e) {
    wait_failure = e.code().message();
  }
  if (wait_failure) throw editor_refusal("failed to wait on docker: " + *wait_failure);
  if (*code != 0 && run.host.runtime.detected_kind == hr::RuntimeKind::Podman) {
    const auto hint = core::compose::detect_compose_cli_warnings(stderr_text);
    if (hint) events.send(ComposeApplyEvent{ComposeApplyStderr{std::string(*hint)}});
  }
  events.send(ComposeApplyEvent{ComposeApplyCompleted{static_cast<std::int32_t>(*code)}});
}

std::string serialize_compose_capability(const ComposeCapability& capability) { return json::to_text(capability); }

std::string serialize_compose_validate_result(const ComposeValidateResult& result) { return json::to_text(result); }

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::compose_editor_wrappers {

namespace {

namespace asio = boost::asio;
namespace hr = core::host_resolver;
using core::error::CommandError;
using core::error::CoreApiError;

asio::awaitable<void> apply(const CommandContext& ctx, Invocation& inv) {
  auto request = required_arg<ComposeApplyRequest>(inv.args(), inv.name(), "request");
  auto channel = inv.channel();
  LocalComposeHost host = co_await require_local_compose_host(ctx.state, request.host_id);
  streams::StreamKey key = streams::build_stream_key("compose-apply", request.path);
  std::string canonical = co_await resolve_compose_file_path(request.path);
  const auto executor = co_await asio::this_coro::executor;
  auto [sender, receiver] = streaming::make_task_progress<ComposeApplyEvent>(executor);
  ComposeEditorRun run{std::move(canonical), std::move(request.project_name), std::move(request.working_dir),
                       std::move(host)};
  streaming::TaskStream<ComposeApplyEvent> source(std::move(receiver),
                                                  run_compose_editor_cli(std::move(run), std::move(sender)));
  co_await streaming::stream_to_channel(ctx.state.stream_registry, std::move(key), std::move(channel),
                                        std::move(source));
}

asio::awaitable<ComposeValidateResult> validate(const CommandContext& ctx, Invocation& inv) {
  auto request = required_arg<ComposeValidateRequest>(inv.args(), inv.name(), "request");
  LocalComposeHost host = co_await require_local_compose_host(ctx.state, request.host_id);
  std::string canonical = co_await resolve_compose_file_path(request.path);
  const std::vector<std::string> action = {"config", "--quiet"};
  platform::ChildCommand command =
      editor_command(host, build_compose_cli_args(request.project_name, canonical, request.working_dir, action));
  std::optional<platform::CapturedRun> run;
  std::optional<std::string> spawn_failure;
  try {
    run = co_await platform::run_captured(std::move(command));
  } catch (const std::system_error& e) {
    spawn_failure = e.code().message();
  }
  if (spawn_failure) throw ComposeEditorError::spawn_failed(*spawn_failure);
  co_return ComposeValidateResult{run->exit_code == 0, platform::utf8_lossy(run->err)};
}

asio::awaitable<ComposeCapability> capability(const CommandContext& ctx) {
  hr::DockerClient client = co_await state::current_docker_client(ctx.state);
  if (client.kind() != hr::DockerClient::Kind::Local) co_return ComposeCapability{ComposeCapabilityNonLocalHost{}};
  hr::RuntimeContext runtime = co_await state::runtime_context_for_client(ctx.state, client);
  std::optional<std::string> unsupported;
  try {
    core::compose::ensure_compose_supported(runtime);
  } catch (const CoreApiError& e) {
    unsupported = *e.text();
  }
  if (unsupported) co_return ComposeCapability{ComposeCapabilityRuntimeUnsupported{std::move(*unsupported)}};
  state::ComposeToolchainStatus status = co_await state::probe_compose_toolchain(ctx.state, client, false);
  const auto* available = std::get_if<state::ComposeAvailable>(&status.value);
  if (available) co_return ComposeCapability{ComposeCapabilityAvailable{available->version}};
  co_return ComposeCapability{ComposeCapabilityCliMissing{}};
}

asio::awaitable<std::string> create_stack_file(Invocation& inv) {
  auto request = required_arg<ComposeCreateStackFileRequest>(inv.args(), inv.name(), "request");
  validate_stack_file_name(request.file_name);
  if (!absolute_text(request.save_dir)) {
    throw editor_refusal("stack save directory must be absolute: " + request.save_dir);
  }
  auto write = [request] { return write_new_stack_file(request); };
  std::string path = co_await core::async::run_blocking(std::move(write));
  co_return path;
}

}  // namespace

Answer compose_editor_apply(const CommandContext& ctx, Invocation& inv) {
  co_await editor_step(apply(ctx, inv));
  co_return "null";
}

Answer compose_editor_validate(const CommandContext& ctx, Invocation& inv) {
  ComposeValidateResult result = co_await editor_step(validate(ctx, inv));
  co_return serialize_compose_validate_result(result);
}

Answer compose_editor_check_capability(const CommandContext& ctx, Invocation&) {
  ComposeCapability answer = co_await capability(ctx);
  co_return serialize_compose_capability(answer);
}

Answer compose_editor_create_stack_file(const CommandContext& ctx, Invocation& inv) {
  (void)ctx;
  std::string path = co_await editor_step(create_stack_file(inv));
  co_return json::to_text(path);
}

Answer compose_editor_default_stacks_dir(const CommandContext&, Invocation&) {
  auto make = [] { return default_stacks_folder(); };
  std::string folder = co_await core::async::run_blocking(std::move(make));
  co_return json::to_text(folder);
}

}  // namespace tidewharf::gui::commands::compose_editor_wrappers
