/*
 * Turns a parsed container subcommand into a PlannedCall: one visitor picks the branch by the
 * variant's alternative, pairs an RPC name with its parameter record and returns the plan without
 * sending it. Streamed and interactive subcommands have no branch and end in the final throw, so
 * the caller must take them out first. A malformed create config is refused while planning, before
 * there is a request.
 */
#include "cli/cli_error.hpp"
#include "cli/commands/helpers.hpp"
#include "cli/commands/planned_call.hpp"
#include "ipc_types/container.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::cli::commands {

namespace {

namespace g = grammar;
using C = g::ContainerCommands;

// Builds the create body from the optional config text and the image argument. An "Image" key in
// the config wins: {"Image":"a"} with image b keeps a, while {} or no config gets b. Only the
// key's presence counts, so a null "Image" is kept as well.
nlohmann::json create_config(const g::ContainerCreateCommand& command) {
  nlohmann::json config = nlohmann::json::object();
  if (command.config) {
    try {
      config = json::parse(*command.config);
    } catch (const json::Error& e) {
      throw CliError::json(e.what());
    }
    // An array or a number is valid JSON, but the string-key assignment below would throw a
    // library type error on it, not a CliError.
    if (!config.is_object()) throw CliError::other("container config must be a JSON object");
  }
  if (!config.contains("Image")) config["Image"] = command.image;
  return config;
}

}  // namespace

PlannedCall plan_container_call(const C& command, bool yes) {
  return std::visit(
      [&](const auto& c) -> PlannedCall {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::List>) {
          return planned("list_container", ipc::ListContainersParams{});
        } else if constexpr (std::is_same_v<T, C::Inspect>) {
          return planned("inspect_container_config", ipc::InspectContainerConfigParams{c.name});
        } else if constexpr (std::is_same_v<T, C::BackupTargets>) {
          return planned("inspect_backup_targets", ipc::InspectBackupTargetsParams{c.name});
        } else if constexpr (std::is_same_v<T, C::BackupPreview>) {
          // A relative archive is resolved against the CLI's folder here, because the daemon runs
          // in its own.
          return planned("preview_backup", ipc::PreviewBackupParams{absolute_path_string(c.archive)});
        } else if constexpr (std::is_same_v<T, C::Start>) {
          return planned("start_container", ipc::StartContainerParams{c.name});
        } else if constexpr (std::is_same_v<T, C::Stop>) {
          return planned("stop_container", ipc::StopContainerParams{c.name, c.timeout});
        } else if constexpr (std::is_same_v<T, C::Restart>) {
          return planned("restart_container", ipc::RestartContainerParams{c.name, c.timeout});
        } else if constexpr (std::is_same_v<T, C::Pause>) {
          return planned("pause_container", ipc::PauseContainerParams{c.name});
        } else if constexpr (std::is_same_v<T, C::Unpause>) {
          return planned("unpause_container", ipc::UnpauseContainerParams{c.name});
        } else if constexpr (std::is_same_v<T, C::Remove>) {
          // The third option is left empty, as no command field maps to it. This is the only
          // branch that passes `yes` on.
          return planned("remove_container",
                         ipc::RemoveContainerParams{c.name, ipc::RemoveContainerOptions{c.volumes, c.force, {}}}, yes);
        } else if constexpr (std::is_same_v<T, C::Rename>) {
          return planned("rename_container", ipc::RenameContainerParams{c.name, c.new_name});
        } else if constexpr (std::is_same_v<T, C::Create>) {
          return planned("create_container", ipc::CreateContainerParams{{c.name, c.platform}, create_config(c)});
        } else if constexpr (std::is_same_v<T, C::Commit>) {
          // Without the flag the field stays unset and is not sent as false, so an omitted flag is
          // not mistaken for a refusal to pause.
          const auto pause = c.pause ? std::optional<bool>(true) : std::nullopt;
          return planned("commit_container",
                         ipc::CommitContainerParams{c.name, {c.repo, c.tag, c.comment, c.author, pause}});
        } else {
          throw CliError::other("this command is not available yet");
        }
      },
      command.value);
}

}  // namespace tidewharf::cli::commands
