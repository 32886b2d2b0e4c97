/*
 * Defines the argument records for previewing, making and restoring a backup, with the `describe`
 * overloads that bind argument names to members. `ContainerCommands` derives its alternatives from
 * these records. Underscores in option names become hyphens on the command line, so `no_pause` is
 * written `--no-pause`.
 */
#pragma once

// `container backup-preview`, `container backup` and `container restore`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/grammar/record.hpp"

namespace tidewharf::cli::grammar {

struct BackupPreviewCommand {
  std::string archive;
  bool operator==(const BackupPreviewCommand&) const = default;
};
template <class V>
void describe(V& v, const BackupPreviewCommand*) {
  v.positional("archive", &BackupPreviewCommand::archive);
}

struct BackupCommand {
  std::string container;
  std::string output;
  bool pause = false;
  bool no_pause = false;
  // Repeated options add up in the order written and duplicates stay: 2, 0, +2 gives {2, 0, 2}.
  // The largest value accepted is 4294967295.
  std::vector<std::uint32_t> include_bind_mount;
  bool include_all_safe_bind_mounts = false;
  bool force = false;
  bool json = false;
  bool operator==(const BackupCommand&) const = default;
};
template <class V>
void describe(V& v, const BackupCommand*) {
  v.positional("container", &BackupCommand::container);
  // A plain string with no default_value makes the option required, unlike an optional or a flag.
  v.option("output", &BackupCommand::output);
  // Each side names the other by its option name, with the underscore, so the clash is reported
  // whichever flag comes first.
  v.option("pause", &BackupCommand::pause, {.conflicts = {"no_pause"}});
  v.option("no_pause", &BackupCommand::no_pause, {.conflicts = {"pause"}});
  v.option("include_bind_mount", &BackupCommand::include_bind_mount);
  v.option("include_all_safe_bind_mounts", &BackupCommand::include_all_safe_bind_mounts);
  v.option("force", &BackupCommand::force);
  v.option("json", &BackupCommand::json);
}

// The names match the restore call's strategy by name, not by position.
enum class RestoreVolumeStrategy { Rename, Skip, Overwrite };
template <>
struct ChoiceNames<RestoreVolumeStrategy> {
  // Entries stand in enumerator order, so Skip, value 1, lines up with names[1]. Matching is
  // case-sensitive, and the help prints the names in this order.
  static constexpr std::array<std::string_view, 3> names = {"rename", "skip", "overwrite"};
};

struct RestoreCommand {
  std::string archive;
  std::optional<std::string> name;
  // Must agree with the default_value `rename` given in `describe`.
  RestoreVolumeStrategy volume_strategy = RestoreVolumeStrategy::Rename;
  std::vector<std::string> port;
  std::vector<std::string> bind_mount;
  std::vector<std::string> bind_mount_no_data;
  bool json = false;
  bool operator==(const RestoreCommand&) const = default;
};
template <class V>
void describe(V& v, const RestoreCommand*) {
  v.positional("archive", &RestoreCommand::archive);
  v.option("name", &RestoreCommand::name);
  v.option("volume_strategy", &RestoreCommand::volume_strategy, {.default_value = "rename"});
  v.option("port", &RestoreCommand::port);
  v.option("bind_mount", &RestoreCommand::bind_mount);
  v.option("bind_mount_no_data", &RestoreCommand::bind_mount_no_data);
  v.option("json", &RestoreCommand::json);
}

}  // namespace tidewharf::cli::grammar
