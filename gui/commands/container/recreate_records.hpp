#pragma once

// The records of a container recreate: the port exposures a port recreate
// publishes, the progress records the flow reports (every key written, null
// when absent) and the flow's outcome; and what a command hands the flow.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ipc_types/image_progress.hpp"
#include "ipc_types/image_transfer.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands {

// One host binding of an exposed port; a blank host port lets the engine
// pick one.
struct HostBindingSpec {
  std::optional<std::string> host_ip;
  std::optional<std::string> host_port;
  friend bool operator==(const HostBindingSpec&, const HostBindingSpec&) = default;
};

// One container port to publish ("tcp" or "udp" in any case), with its host
// bindings; none: exposed but not published.
struct PortExposureSpec {
  std::uint16_t container_port = 0;
  std::string protocol;
  std::vector<HostBindingSpec> bindings;
  friend bool operator==(const PortExposureSpec&, const PortExposureSpec&) = default;
};

enum class ContainerUpgradeStep { PullingImage, BackingUp, CreatingContainer, StartingContainer, Done };

struct ContainerUpgradeResult {
  std::string new_container_id;
  std::optional<std::string> backup_container_name;  // set only when the old container is kept
  friend bool operator==(const ContainerUpgradeResult&, const ContainerUpgradeResult&) = default;
};

// An engine pull event as the front-end gets it; its error is always none,
// since a pull event with an error ends the flow instead.
using UpgradePullProgress = ipc::PullImageProgress;

struct ContainerUpgradeProgress {
  ContainerUpgradeStep step = ContainerUpgradeStep::PullingImage;
  std::string message;
  std::optional<UpgradePullProgress> pull_progress;
  // Set only on the last record of a successful recreate.
  std::optional<ContainerUpgradeResult> result;
  friend bool operator==(const ContainerUpgradeProgress&, const ContainerUpgradeProgress&) = default;
};

// What the new container changes: the image it is pulled from and run as,
// or the ports it publishes.
struct RecreateNewImage {
  std::string image;
  std::optional<ipc::RegistryCredentialParams> credentials;
};
struct RecreatePortExposures {
  std::vector<PortExposureSpec> exposures;
};
using RecreateTarget = std::variant<RecreateNewImage, RecreatePortExposures>;

struct RecreateRequest {
  // Id, unambiguous id prefix or name, as the engine takes it in a path.
  std::string container_id;
  RecreateTarget target;
  // Keep the old container under its backup name (backup strategy only).
  bool enable_backup = false;
};

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

namespace gui_commands = gui::commands;

template <>
inline constexpr auto record<gui_commands::HostBindingSpec> = record_def<gui_commands::HostBindingSpec>(
    "HostBindingSpec", field("host_ip", &gui_commands::HostBindingSpec::host_ip),
    field("host_port", &gui_commands::HostBindingSpec::host_port));

template <>
inline constexpr auto record<gui_commands::PortExposureSpec> = record_def<gui_commands::PortExposureSpec>(
    "PortExposureSpec", field("container_port", &gui_commands::PortExposureSpec::container_port),
    field("protocol", &gui_commands::PortExposureSpec::protocol),
    field("bindings", &gui_commands::PortExposureSpec::bindings));

template <>
inline constexpr auto enumeration<gui_commands::ContainerUpgradeStep> = enum_values<gui_commands::ContainerUpgradeStep>(
    "ContainerUpgradeStep", "PullingImage", "BackingUp", "CreatingContainer", "StartingContainer", "Done");

template <>
inline constexpr auto record<gui_commands::ContainerUpgradeResult> = record_def<gui_commands::ContainerUpgradeResult>(
    "ContainerUpgradeResult", field("new_container_id", &gui_commands::ContainerUpgradeResult::new_container_id),
    field("backup_container_name", &gui_commands::ContainerUpgradeResult::backup_container_name));

template <>
inline constexpr auto record<gui_commands::ContainerUpgradeProgress> =
    record_def<gui_commands::ContainerUpgradeProgress>(
        "ContainerUpgradeProgress", field("step", &gui_commands::ContainerUpgradeProgress::step),
        field("message", &gui_commands::ContainerUpgradeProgress::message),
        field("pull_progress", &gui_commands::ContainerUpgradeProgress::pull_progress),
        field("result", &gui_commands::ContainerUpgradeProgress::result));

// Compiled once, in recreate_records.cpp.
#define TIDEWHARF_GUI_COMMANDS_RECREATE_RECORDS(X) \
  X(gui_commands::HostBindingSpec) \
  X(gui_commands::PortExposureSpec) \
  X(gui_commands::ContainerUpgradeResult) \
  X(gui_commands::ContainerUpgradeProgress)
TIDEWHARF_GUI_COMMANDS_RECREATE_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
