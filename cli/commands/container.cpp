#include "cli/cli_error.hpp"
#include "cli/commands/call.hpp"
#include "cli/commands/dispatch.hpp"
#include "cli/commands/helpers.hpp"
#include "cli/output/print.hpp"
#include "ipc_types/container.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::cli::commands {

namespace {

namespace g = grammar;
using C = g::ContainerCommands;

nlohmann::json create_config(const g::ContainerCreateCommand& command) {
  nlohmann::json config = nlohmann::json::object();
  if (command.config) {
    try {
      config = json::parse(*command.config);
    } catch (const json::Error& e) {
      throw CliError::json(e.what());
    }
    if (!config.is_object()) throw CliError::other("container config must be a JSON object");
  }
  if (!config.contains("Image")) config["Image"] = command.image;
  return config;
}

}  // namespace

void run_container_command(const C& command, const g::Cli& cli) {
  const auto& host = cli.host;
  auto send = [&](const std::string& rpc, const auto& params, bool confirm = false) {
    output::print_json(call_unary(rpc, params, confirm, host), cli.pretty);
  };
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::List>) {
          send("list_container", ipc::ListContainersParams{});
        } else if constexpr (std::is_same_v<T, C::Inspect>) {
          send("inspect_container_config", ipc::InspectContainerConfigParams{c.name});
        } else if constexpr (std::is_same_v<T, C::BackupTargets>) {
          send("inspect_backup_targets", ipc::InspectBackupTargetsParams{c.name});
        } else if constexpr (std::is_same_v<T, C::BackupPreview>) {
          send("preview_backup", ipc::PreviewBackupParams{absolute_path_string(c.archive)});
        } else if constexpr (std::is_same_v<T, C::Start>) {
          send("start_container", ipc::StartContainerParams{c.name});
        } else if constexpr (std::is_same_v<T, C::Stop>) {
          send("stop_container", ipc::StopContainerParams{c.name, c.timeout});
        } else if constexpr (std::is_same_v<T, C::Restart>) {
          send("restart_container", ipc::RestartContainerParams{c.name, c.timeout});
        } else if constexpr (std::is_same_v<T, C::Pause>) {
          send("pause_container", ipc::PauseContainerParams{c.name});
        } else if constexpr (std::is_same_v<T, C::Unpause>) {
          send("unpause_container", ipc::UnpauseContainerParams{c.name});
        } else if constexpr (std::is_same_v<T, C::Remove>) {
          send("remove_container",
               ipc::RemoveContainerParams{c.name, ipc::RemoveContainerOptions{c.volumes, c.force, std::nullopt}},
               cli.yes);
        } else if constexpr (std::is_same_v<T, C::Rename>) {
          send("rename_container", ipc::RenameContainerParams{c.name, c.new_name});
        } else if constexpr (std::is_same_v<T, C::Create>) {
          auto config = create_config(c);
          send("create_container", ipc::CreateContainerParams{{c.name, c.platform}, std::move(config)});
        } else if constexpr (std::is_same_v<T, C::Commit>) {
          send("commit_container",
               ipc::CommitContainerParams{
                   c.name, {c.repo, c.tag, c.comment, c.author, c.pause ? std::optional<bool>(true) : std::nullopt}});
        } else {
          throw CliError::other("this command is not available yet");
        }
      },
      command.value);
}

}  // namespace tidewharf::cli::commands
