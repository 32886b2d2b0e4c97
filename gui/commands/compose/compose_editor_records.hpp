/*
 * Describes the JSON that the compose editor's commands exchange: plain structs first, then a
 * compile-time descriptor for each, tying C++ members to JSON keys. The two requests inherit the
 * same fields and share one descriptor helper, differing only in type and name. Events and
 * capabilities wrap a std::variant whose alternatives are paired by position with the tag strings
 * listed in their descriptors. The macro lists at the end pass the types to the extern macros and
 * leave out the three structs that have no fields.
 */
#pragma once

// What the compose editor's commands read and answer: the run and check
// requests, the stack file to create, the events of an apply, the
// capability and the validation verdict.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands {

// The compose file an apply or a validation works on, and the connection
// key the editor was opened for.
struct ComposeFileRequestFields {
  // Must equal the key of the active client; any other value is refused with a host mismatch
  // before docker runs.
  std::string host_id;
  // Has to be absolute and name an existing file. A symbolic link is accepted and resolved, so
  // docker receives the target's path.
  std::string path;
  // When set it becomes compose's -p option; when absent the option is left out.
  std::optional<std::string> project_name;
  // Passed on as --project-directory exactly as given, so a relative value such as "rel" stays
  // relative.
  std::optional<std::string> working_dir;
};
// Separate empty types, not aliases, because the descriptors below are specialised per type and
// two aliases of one struct would collide.
struct ComposeApplyRequest : ComposeFileRequestFields {};
struct ComposeValidateRequest : ComposeFileRequestFields {};

struct ComposeCreateStackFileRequest {
  std::string save_dir;
  // A single name without folders, ending in .yml or .yaml in either letter case.
  std::string file_name;
  std::string contents;
};

// Carries no data: on the wire it is only its tag, {"kind": "started"}.
struct ComposeApplyStarted {};
struct ComposeApplyStdout {
  // One line without its line ending: "Started web\r\n" arrives as "Started web".
  std::string line;
};
struct ComposeApplyStderr {
  std::string line;
};
struct ComposeApplyCompleted {
  // Docker's own exit code. A non-zero value such as 3 is still reported as a completed event, not
  // as a failed command.
  std::int32_t exit_code = 0;
};
// One event of an apply's run, tagged by "kind".
struct ComposeApplyEvent {
  // The order of the alternatives is part of the format, since the tags in the enumeration below
  // are given in this same order.
  std::variant<ComposeApplyStarted, ComposeApplyStdout, ComposeApplyStderr, ComposeApplyCompleted> value;
};

struct ComposeCapabilityAvailable {
  std::string docker_version;
};
struct ComposeCapabilityNonLocalHost {};
struct ComposeCapabilityRuntimeUnsupported {
  std::string reason;
};
struct ComposeCapabilityCliMissing {};
struct ComposeCapability {
  // Keep this order in step with the tag list of the enumeration below; swapping two entries here
  // alone would send the wrong kind.
  std::variant<ComposeCapabilityAvailable, ComposeCapabilityNonLocalHost, ComposeCapabilityRuntimeUnsupported,
               ComposeCapabilityCliMissing>
      value;
};

struct ComposeValidateResult {
  // False is a normal answer of a validation that ran; refused requests come back as command
  // errors instead.
  bool ok = false;
  // Cannot be called stderr, which is a macro in the C standard library; the JSON key is still
  // "stderr".
  std::string stderr_text;
};

template <class T>
constexpr auto compose_file_request_record(std::string_view name) {
  // The members live in the base struct, so &T::host_id is a pointer to a member of
  // ComposeFileRequestFields even though the record is made for T.
  return ::tidewharf::json::record_def<T>(name, ::tidewharf::json::field("hostId", &T::host_id),
                                         ::tidewharf::json::field("path", &T::path),
                                         ::tidewharf::json::field("projectName", &T::project_name),
                                         ::tidewharf::json::field("workingDir", &T::working_dir));
}

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

namespace gui_commands = gui::commands;

template <>
inline constexpr auto record<gui_commands::ComposeApplyRequest> =
    gui_commands::compose_file_request_record<gui_commands::ComposeApplyRequest>("ComposeApplyRequest");
template <>
inline constexpr auto record<gui_commands::ComposeValidateRequest> =
    gui_commands::compose_file_request_record<gui_commands::ComposeValidateRequest>("ComposeValidateRequest");
template <>
inline constexpr auto record<gui_commands::ComposeCreateStackFileRequest> =
    record_def<gui_commands::ComposeCreateStackFileRequest>(
        "ComposeCreateStackFileRequest", field("saveDir", &gui_commands::ComposeCreateStackFileRequest::save_dir),
        field("fileName", &gui_commands::ComposeCreateStackFileRequest::file_name),
        field("contents", &gui_commands::ComposeCreateStackFileRequest::contents));

template <>
inline constexpr auto record<gui_commands::ComposeApplyStarted> =
    record_def<gui_commands::ComposeApplyStarted>("ComposeApplyStarted");
template <>
inline constexpr auto record<gui_commands::ComposeApplyStdout> = record_def<gui_commands::ComposeApplyStdout>(
    "ComposeApplyStdout", field("line", &gui_commands::ComposeApplyStdout::line));
template <>
inline constexpr auto record<gui_commands::ComposeApplyStderr> = record_def<gui_commands::ComposeApplyStderr>(
    "ComposeApplyStderr", field("line", &gui_commands::ComposeApplyStderr::line));
template <>
inline constexpr auto record<gui_commands::ComposeApplyCompleted> = record_def<gui_commands::ComposeApplyCompleted>(
    "ComposeApplyCompleted", field("exitCode", &gui_commands::ComposeApplyCompleted::exit_code));
// Tags pair with the variant by position: "started" with ComposeApplyStarted, through to
// "completed" with ComposeApplyCompleted.
template <>
inline constexpr auto enumeration<gui_commands::ComposeApplyEvent> =
    internally_tagged("ComposeApplyEvent", "kind", &gui_commands::ComposeApplyEvent::value, "started", "stdout",
                      "stderr", "completed");

template <>
inline constexpr auto record<gui_commands::ComposeCapabilityAvailable> =
    record_def<gui_commands::ComposeCapabilityAvailable>(
        "ComposeCapabilityAvailable", field("dockerVersion", &gui_commands::ComposeCapabilityAvailable::docker_version));
template <>
inline constexpr auto record<gui_commands::ComposeCapabilityNonLocalHost> =
    record_def<gui_commands::ComposeCapabilityNonLocalHost>("ComposeCapabilityNonLocalHost");
template <>
inline constexpr auto record<gui_commands::ComposeCapabilityRuntimeUnsupported> =
    record_def<gui_commands::ComposeCapabilityRuntimeUnsupported>(
        "ComposeCapabilityRuntimeUnsupported", field("reason", &gui_commands::ComposeCapabilityRuntimeUnsupported::reason));
template <>
inline constexpr auto record<gui_commands::ComposeCapabilityCliMissing> =
    record_def<gui_commands::ComposeCapabilityCliMissing>("ComposeCapabilityCliMissing");
template <>
inline constexpr auto enumeration<gui_commands::ComposeCapability> =
    internally_tagged("ComposeCapability", "kind", &gui_commands::ComposeCapability::value, "available",
                      "nonLocalHost", "runtimeUnsupported", "cliMissing");

template <>
inline constexpr auto record<gui_commands::ComposeValidateResult> = record_def<gui_commands::ComposeValidateResult>(
    "ComposeValidateResult", field("ok", &gui_commands::ComposeValidateResult::ok),
    field("stderr", &gui_commands::ComposeValidateResult::stderr_text));

// Compiled once, in compose_editor_records.cpp.
#define TIDEWHARF_GUI_COMMANDS_COMPOSE_EDITOR_RECORDS_RECORDS(X) \
  X(gui_commands::ComposeApplyRequest) \
  X(gui_commands::ComposeValidateRequest) \
  X(gui_commands::ComposeCreateStackFileRequest) \
  X(gui_commands::ComposeApplyStdout) \
  X(gui_commands::ComposeApplyStderr) \
  X(gui_commands::ComposeApplyCompleted) \
  X(gui_commands::ComposeCapabilityAvailable) \
  X(gui_commands::ComposeCapabilityRuntimeUnsupported) \
  X(gui_commands::ComposeValidateResult)
// Kept apart from the records because tagged variants are declared through a different extern
// macro.
#define TIDEWHARF_GUI_COMMANDS_COMPOSE_EDITOR_RECORDS_VARIANTS(X) \
  X(gui_commands::ComposeApplyEvent) \
  X(gui_commands::ComposeCapability)
// Each list takes the macro to apply as its argument, so one list can serve both these
// declarations and the single compiled copy.
TIDEWHARF_GUI_COMMANDS_COMPOSE_EDITOR_RECORDS_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_GUI_COMMANDS_COMPOSE_EDITOR_RECORDS_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
