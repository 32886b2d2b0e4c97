#pragma once

// The compose editor's commands: apply a compose file from the user's disk
// on the local engine as a stream of the run's events, validate it, say
// whether the editor can run, create a new stack file and name the default
// folder for one. The editor works only on a local connection to a Docker
// or Podman engine.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error/command_error.hpp"
#include "core/error/io_error.hpp"
#include "core/host_resolver/docker_client.hpp"
#include "core/host_resolver/runtime_records.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/commands/compose/compose_editor_records.hpp"
#include "gui/streaming/task_stream.hpp"

namespace tidewharf::gui::commands {

// A failure of the editor's checks and runs, with its display text.
class ComposeEditorError : public std::exception {
 public:
  enum class Kind { CliNotFound, NonLocalHost, HostMismatch, FileNotFound, SpawnFailed, Command, Io };

  // `lookup_text`: the docker lookup's own not-found text.
  static ComposeEditorError cli_not_found(std::string lookup_text);
  static ComposeEditorError non_local_host(const std::string& key);
  static ComposeEditorError host_mismatch(const std::string& host_id, const std::string& key);
  static ComposeEditorError file_not_found(const std::string& path);
  static ComposeEditorError spawn_failed(const std::string& system_text);
  static ComposeEditorError command(core::error::CommandError error);
  static ComposeEditorError io(core::error::IoError error);

  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return display_.c_str(); }
  // Command gives its error unchanged, Io type "IoError", every other kind
  // type "Command" with the display text.
  core::error::CommandError into_command_error() const;

 private:
  ComposeEditorError(Kind kind, std::string display);

  Kind kind_;
  std::string display_;
  std::optional<core::error::CommandError> command_;
  std::optional<core::error::IoError> io_;
};

// The current connection and its runtime context, when the editor can run
// on them: a local connection, a Docker or Podman engine, and `host_id` the
// connection's key. Throws ComposeEditorError, and the state's CommandError
// for a connection without a runtime context.
struct LocalComposeHost {
  core::host_resolver::DockerClient client;
  core::host_resolver::RuntimeContext runtime;
};
boost::asio::awaitable<LocalComposeHost> require_local_compose_host(const state::AppState& state,
                                                                    std::string host_id);

// Throws ComposeEditorError HostMismatch unless `host_id` is the
// connection's key byte for byte.
void ensure_compose_host_matches(const std::string& host_id, const core::host_resolver::DockerClient& client);

// The canonical path of an existing compose file; "absolute" means
// beginning with "/". Throws ComposeEditorError.
boost::asio::awaitable<std::string> resolve_compose_file_path(std::string path);

// The arguments after "compose": "-p" and the project, "-f" and the file,
// "--project-directory" and the folder, then the action's.
std::vector<std::string> build_compose_cli_args(const std::optional<std::string>& project_name,
                                                const std::string& compose_file,
                                                const std::optional<std::string>& project_directory,
                                                const std::vector<std::string>& action);

// Throws CommandError Command unless the name is one plain file name ending
// in ".yaml" or ".yml" (any case).
void validate_stack_file_name(std::string_view name);

// What one apply runs.
struct ComposeEditorRun {
  std::string compose_file;
  std::optional<std::string> project_name;
  std::optional<std::string> project_directory;
  LocalComposeHost host;
};

// Runs "docker compose ... up -d" and sends "started", every output line
// and "completed" with the exit code. The child's process group is killed
// when the run is dropped before the child has exited. Throws CommandError
// when docker is missing, cannot be started or cannot be waited on.
boost::asio::awaitable<void> run_compose_editor_cli(ComposeEditorRun run,
                                                    streaming::TaskProgress<ComposeApplyEvent> events);

core::error::CommandError editor_error_into_command_error(const ComposeEditorError& e);

std::string serialize_compose_capability(const ComposeCapability& capability);
std::string serialize_compose_validate_result(const ComposeValidateResult& result);

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::compose_editor_wrappers {

using Answer = boost::asio::awaitable<std::string>;

// Answers null once the run is registered under ("compose-apply", path);
// its events go to the "channel" argument.
Answer compose_editor_apply(const CommandContext& ctx, Invocation& inv);
Answer compose_editor_validate(const CommandContext& ctx, Invocation& inv);
Answer compose_editor_check_capability(const CommandContext& ctx, Invocation& inv);
Answer compose_editor_create_stack_file(const CommandContext& ctx, Invocation& inv);
Answer compose_editor_default_stacks_dir(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::compose_editor_wrappers
