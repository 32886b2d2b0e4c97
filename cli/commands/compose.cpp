/*
 * Turns parsed compose subcommands into daemon calls. Unary subcommands become a PlannedCall
 * through one visitor over the command variant, which builds the parameters and sends nothing,
 * while pull runs at once as a stream. Both routes fill the project options through the same
 * function, so a relative working folder is treated alike. A caller has to offer the command to
 * run_compose_stream first and plan it only on false, because the planner throws for pull.
 */
#include "cli/commands/compose.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/cli_error.hpp"
#include "cli/commands/helpers.hpp"
#include "cli/stream/progress.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::cli::commands {

namespace g = grammar;
using ComposeCmds = g::ComposeCommands;

namespace {

// The whole compose file as UTF-8 text, read before anything is sent.
std::string read_compose_file(const std::string& path) {
  std::error_code ec;
  // On Linux a directory can be opened for reading and fails only at the first read, so it is
  // refused up front. If the path cannot be examined, for example because it is missing, the check
  // yields false and the open below reports the error.
  if (std::filesystem::is_directory(path, ec)) {
    throw CliError::io("failed to read compose file " + path + ": " + std::strerror(EISDIR));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CliError::io("failed to read compose file " + path + ": " + std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw CliError::io("failed to read compose file " + path);
  // The text travels as a JSON string, and nlohmann::json by default throws when it dumps invalid
  // UTF-8. Checking here gives an error that names the file instead.
  if (!platform::valid_utf8(text)) throw CliError::io("compose file " + path + " is not valid UTF-8");
  return text;
}

// Stop, start and restart differ only in RPC name and parameter type, so one template fills all
// three. Params needs the members `options` and `service`.
template <class Params>
Params service_params(const g::ComposeServiceCommand& c) {
  Params params;
  params.options = compose_global_options(c.global);
  params.service = c.service;
  return params;
}

}  // namespace

ipc::ComposeGlobalOptions compose_global_options(const g::ComposeGlobalCommandArgs& args) {
  ipc::ComposeGlobalOptions options;
  options.project_name = args.project_name;
  // An absent folder stays null on the wire; it is not replaced by the CLI's current folder.
  if (args.working_dir) options.working_dir = absolute_path_string(*args.working_dir);
  options.config_files = args.config_files;
  options.env_file = args.env_file;
  options.profile = args.profile;
  options.progress = args.progress;
  options.dry_run = args.dry_run;
  return options;
}

ipc::ComposePullParams compose_pull_params(const g::ComposePullCommand& command) {
  ipc::ComposePullParams params;
  params.options = compose_global_options(command.global);
  params.service = command.service;
  return params;
}

PlannedCall plan_compose_call(const ComposeCmds& command, bool yes) {
  return std::visit(
      [&](const auto& c) -> PlannedCall {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, ComposeCmds::List>) {
          return planned("list_compose_projects", ipc::ListComposeProjectsParams{});
        } else if constexpr (std::is_same_v<T, ComposeCmds::Up>) {
          ipc::ComposeUpParams params;
          params.options = compose_global_options(c.global);
          // Three states go out: --detach sends true, --attach sends false, and neither leaves
          // null, so the daemon can tell that nothing was chosen. Detach is tested first and wins
          // if both are set.
          if (c.detach) {
            params.detach = true;
          } else if (c.attach) {
            params.detach = false;
          }
          return planned("compose_up", params);
        } else if constexpr (std::is_same_v<T, ComposeCmds::Stop>) {
          return planned("compose_stop", service_params<ipc::ComposeStopParams>(c));
        } else if constexpr (std::is_same_v<T, ComposeCmds::Start>) {
          return planned("compose_start", service_params<ipc::ComposeStartParams>(c));
        } else if constexpr (std::is_same_v<T, ComposeCmds::Restart>) {
          return planned("compose_restart", service_params<ipc::ComposeRestartParams>(c));
        } else if constexpr (std::is_same_v<T, ComposeCmds::Remove>) {
          // The one plan here that carries `yes`; the others keep confirm false even under a
          // global --yes.
          return planned("compose_remove", ipc::ComposeRemoveParams{c.project_name, c.remove_volumes}, yes);
        } else if constexpr (std::is_same_v<T, ComposeCmds::Deploy>) {
          ipc::DeployComposeStackParams params;
          params.compose_content = read_compose_file(c.compose_file);
          params.project_name = c.project_name;
          // Without --env this is an empty map, sent as {} and not as null. A repeated key keeps
          // its last value: A=1 then A=2 sends A=2.
          params.env_vars = parse_key_value_list(c.env).value_or(std::map<std::string, std::string>{});
          return planned("deploy_compose_stack", params);
        } else {
          // Pull ends here, and so would a new subcommand without a branch: it compiles and fails
          // only when run.
          throw CliError::other("this command is streamed");
        }
      },
      command.value);
}

bool run_compose_stream(const ComposeCmds& command, const std::optional<std::string>& host) {
  const auto* pull = std::get_if<ComposeCmds::Pull>(&command.value);
  if (!pull) return false;
  auto params = compose_pull_params(*pull);
  run_async_command(stream::compose_pull_with_progress(std::move(params), host, pull->json));
  return true;
}

}  // namespace tidewharf::cli::commands
