#pragma once

// A running Kubernetes port-forward as the front-end sees it, and the table
// of running forwards by id. Every key is always written: the optional
// members as null when absent.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "gui/state/locked.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands {

struct K8sPortForwardInfo {
  std::string id;
  std::string clusterId;
  std::string namespace_;
  // The pod the traffic goes to now (replaced after a reconnect).
  std::string podName;
  std::uint16_t localPort = 0;  // the bound port, never 0
  std::uint16_t remotePort = 0;
  std::uint16_t resolvedPort = 0;
  std::string status;      // "active", "reconnecting", "disconnected"
  std::string targetType;  // "Pod", "Service", "Deployment"
  std::string targetName;
  std::optional<std::string> labelSelector;
  std::optional<std::uint32_t> reconnectAttempts;
  friend bool operator==(const K8sPortForwardInfo&, const K8sPortForwardInfo&) = default;
};

// The running forwards by id, under one asynchronous lock.
using PortForwardRegistry = state::Locked<std::map<std::string, K8sPortForwardInfo>>;

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

template <>
inline constexpr auto record<gui::commands::K8sPortForwardInfo> = record_def<gui::commands::K8sPortForwardInfo>(
    "K8sPortForwardInfo", field("id", &gui::commands::K8sPortForwardInfo::id),
    field("clusterId", &gui::commands::K8sPortForwardInfo::clusterId),
    field("namespace", &gui::commands::K8sPortForwardInfo::namespace_),
    field("podName", &gui::commands::K8sPortForwardInfo::podName),
    field("localPort", &gui::commands::K8sPortForwardInfo::localPort),
    field("remotePort", &gui::commands::K8sPortForwardInfo::remotePort),
    field("resolvedPort", &gui::commands::K8sPortForwardInfo::resolvedPort),
    field("status", &gui::commands::K8sPortForwardInfo::status),
    field("targetType", &gui::commands::K8sPortForwardInfo::targetType),
    field("targetName", &gui::commands::K8sPortForwardInfo::targetName),
    field("labelSelector", &gui::commands::K8sPortForwardInfo::labelSelector),
    field("reconnectAttempts", &gui::commands::K8sPortForwardInfo::reconnectAttempts));

// Compiled once, in k8s/port_forward.cpp.
#define TIDEWHARF_GUI_COMMANDS_K8S_PORT_FORWARD_INFO_RECORDS(X) X(gui::commands::K8sPortForwardInfo)
TIDEWHARF_GUI_COMMANDS_K8S_PORT_FORWARD_INFO_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
