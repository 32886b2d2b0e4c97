/*
 * Plain data types for the status, followed by the tables that map them to JSON. Each of the two
 * states wraps a variant whose active alternative becomes the "type" tag, with that alternative's
 * fields beside it. CliStatus joins both states with the PATH facts and is the type turned into
 * text. The templates for it and the two states are declared extern here and instantiated in one
 * source file.
 */
#pragma once

// The status of the command-line program's per-user install, as the
// front-end's CLI panel shows it: the copy the desktop program carries, the
// per-user copy, whether the folder is on PATH, and a shell line that does
// the install by hand.

#include <optional>
#include <string>
#include <variant>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands {

struct CliFound {
  std::string path;
  // The trimmed output of the version probe, null when the program gave no acceptable answer.
  std::optional<std::string> version;
};

// Shared by both states: the path is where the bundled or the per-user copy was looked for.
struct CliMissing {
  std::string expectedPath;
};

// {"type": "found", path, version} or {"type": "missing", expectedPath}.
struct ResourceCliState {
  std::variant<CliFound, CliMissing> value;
};

// A managed copy whose version equals the bundled one's. Path and target are both filled with the
// installed file's path.
struct CliInstalled {
  std::string path;
  std::string target;
  std::optional<std::string> version;
};

// A managed copy whose version differs from the bundled one's; expectedTarget is the path of the
// bundled source. Either version may be null when it could not be learned.
struct CliStale {
  std::string path;
  std::string target;
  std::string expectedTarget;
  std::optional<std::string> version;
  std::optional<std::string> expectedVersion;
};

// A file stands at the target path without our marker; the message names it.
struct CliUnsupported {
  std::string message;
};

// {"type": "installed" | "stale" | "missing" | "unsupported", ...}.
struct UserCliInstallState {
  std::variant<CliInstalled, CliStale, CliMissing, CliUnsupported> value;
};

struct CliStatus {
  ResourceCliState bundled;
  UserCliInstallState userInstall;
  // Also true when the folder itself is not on PATH but our link's folder is.
  bool installDirInPath = false;
  std::string suggestedInstallDir;
  std::string suggestedCommand;
  // Null when no change to PATH is needed.
  std::optional<std::string> pathUpdateHint;
};

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

namespace gui_commands = gui::commands;

// The strings are the JSON keys the front-end reads, so renaming one changes the answer's format
// even if the member keeps its name.
template <>
inline constexpr auto record<gui_commands::CliFound> = record_def<gui_commands::CliFound>(
    "CliFound", field("path", &gui_commands::CliFound::path), field("version", &gui_commands::CliFound::version));
template <>
inline constexpr auto record<gui_commands::CliMissing> = record_def<gui_commands::CliMissing>(
    "CliMissing", field("expectedPath", &gui_commands::CliMissing::expectedPath));
template <>
inline constexpr auto record<gui_commands::CliInstalled> = record_def<gui_commands::CliInstalled>(
    "CliInstalled", field("path", &gui_commands::CliInstalled::path),
    field("target", &gui_commands::CliInstalled::target), field("version", &gui_commands::CliInstalled::version));
template <>
inline constexpr auto record<gui_commands::CliStale> = record_def<gui_commands::CliStale>(
    "CliStale", field("path", &gui_commands::CliStale::path), field("target", &gui_commands::CliStale::target),
    field("expectedTarget", &gui_commands::CliStale::expectedTarget),
    field("version", &gui_commands::CliStale::version),
    field("expectedVersion", &gui_commands::CliStale::expectedVersion));
template <>
inline constexpr auto record<gui_commands::CliUnsupported> = record_def<gui_commands::CliUnsupported>(
    "CliUnsupported", field("message", &gui_commands::CliUnsupported::message));

// The tags are listed in the order of the variant's alternatives, "found" for CliFound and
// "missing" for CliMissing. Reordering one list without the other would mislabel the states.
template <>
inline constexpr auto enumeration<gui_commands::ResourceCliState> =
    internally_tagged("ResourceCliState", "type", &gui_commands::ResourceCliState::value, "found", "missing");
// Four tags for four alternatives, in the same order as in the variant.
template <>
inline constexpr auto enumeration<gui_commands::UserCliInstallState> =
    internally_tagged("UserCliInstallState", "type", &gui_commands::UserCliInstallState::value, "installed",
                      "stale", "missing", "unsupported");

template <>
inline constexpr auto record<gui_commands::CliStatus> = record_def<gui_commands::CliStatus>(
    "CliStatus", field("bundled", &gui_commands::CliStatus::bundled),
    field("userInstall", &gui_commands::CliStatus::userInstall),
    field("installDirInPath", &gui_commands::CliStatus::installDirInPath),
    field("suggestedInstallDir", &gui_commands::CliStatus::suggestedInstallDir),
    field("suggestedCommand", &gui_commands::CliStatus::suggestedCommand),
    field("pathUpdateHint", &gui_commands::CliStatus::pathUpdateHint));

// Compiled once, in cli_records.cpp.
#define TIDEWHARF_GUI_COMMANDS_CLI_RECORDS(X) X(gui_commands::CliStatus)
// The same lists serve the extern declarations here and the instantiations in the source file, so
// a type added to a list gets both.
TIDEWHARF_GUI_COMMANDS_CLI_RECORDS(TIDEWHARF_EXTERN_RECORD)
#define TIDEWHARF_GUI_COMMANDS_CLI_VARIANTS(X) \
  X(gui_commands::ResourceCliState)             \
  X(gui_commands::UserCliInstallState)
TIDEWHARF_GUI_COMMANDS_CLI_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
