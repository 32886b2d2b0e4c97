/*
 * Holds plain values without behaviour and, in the json namespace, one table per struct that ties
 * its members to JSON keys. A session contains its preset as a whole, so the preset appears as a
 * nested object in the session's JSON. A new member needs a field entry in its table too, or it
 * stays out of the JSON.
 */
#pragma once

// A remote debug session as the front-end sees it: its debugger preset,
// the pod forward that carries it and the editor's launch configuration.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands {

// Ports here are 16-bit, so 0 to 65535 fits. 0 is the value before one is set.
struct K8sDebugPreset {
  std::string name;
  std::uint16_t debugPort = 0;
  std::string protocol;    // "DAP", "Inspector", "Custom"
  std::string vscodeType;  // "node", "go", "debugpy"
  std::string remoteRoot;
  // Compares member by member, so a member added later takes part without a change here.
  friend bool operator==(const K8sDebugPreset&, const K8sDebugPreset&) = default;
};

struct K8sDebugSession {
  std::string sessionId;
  std::string podName;
  std::string container;
  // The underscore is there because "namespace" is a C++ keyword; the JSON key has none.
  std::string namespace_;
  std::string clusterId;
  K8sDebugPreset preset;
  std::uint16_t localPort = 0;
  std::uint16_t remotePort = 0;
  std::string forwardId;
  std::string status;  // "active", "ended"
  std::string launchConfig;
};

// A pod's declared container port.
struct K8sContainerPortRow {
  std::string containerName;
  std::uint16_t port = 0;
  std::string protocol;
  // Empty when the port was declared without a name, which Kubernetes allows.
  std::optional<std::string> name;
};

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

// The key is a separate string, so renaming a member leaves the JSON as it is, while changing the
// string changes what the front-end sees.
template <>
inline constexpr auto record<gui::commands::K8sDebugPreset> = record_def<gui::commands::K8sDebugPreset>(
    "K8sDebugPreset", field("name", &gui::commands::K8sDebugPreset::name),
    field("debugPort", &gui::commands::K8sDebugPreset::debugPort),
    field("protocol", &gui::commands::K8sDebugPreset::protocol),
    field("vscodeType", &gui::commands::K8sDebugPreset::vscodeType),
    field("remoteRoot", &gui::commands::K8sDebugPreset::remoteRoot));

// Uses the preset's table for the nested object.
template <>
inline constexpr auto record<gui::commands::K8sDebugSession> = record_def<gui::commands::K8sDebugSession>(
    "K8sDebugSession", field("sessionId", &gui::commands::K8sDebugSession::sessionId),
    field("podName", &gui::commands::K8sDebugSession::podName),
    field("container", &gui::commands::K8sDebugSession::container),
    field("namespace", &gui::commands::K8sDebugSession::namespace_),
    field("clusterId", &gui::commands::K8sDebugSession::clusterId),
    field("preset", &gui::commands::K8sDebugSession::preset),
    field("localPort", &gui::commands::K8sDebugSession::localPort),
    field("remotePort", &gui::commands::K8sDebugSession::remotePort),
    field("forwardId", &gui::commands::K8sDebugSession::forwardId),
    field("status", &gui::commands::K8sDebugSession::status),
    field("launchConfig", &gui::commands::K8sDebugSession::launchConfig));

template <>
inline constexpr auto record<gui::commands::K8sContainerPortRow> = record_def<gui::commands::K8sContainerPortRow>(
    "K8sContainerPortRow", field("containerName", &gui::commands::K8sContainerPortRow::containerName),
    field("port", &gui::commands::K8sContainerPortRow::port),
    field("protocol", &gui::commands::K8sContainerPortRow::protocol),
    field("name", &gui::commands::K8sContainerPortRow::name));

// Compiled once, in k8s/debug.cpp.
#define TIDEWHARF_GUI_COMMANDS_K8S_DEBUG_SESSION_RECORDS(X) \
  X(gui::commands::K8sDebugPreset)                          \
  X(gui::commands::K8sDebugSession)                         \
  X(gui::commands::K8sContainerPortRow)
// Applies the extern declaration to each record in the list. A new record belongs in that list as
// well.
TIDEWHARF_GUI_COMMANDS_K8S_DEBUG_SESSION_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
