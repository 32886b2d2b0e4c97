#pragma once

// A running Kubernetes port-forward as the forward starts describe it. The
// DNS registration reads these five members; the forwards add their own.

#include <cstdint>
#include <string>

namespace tidewharf::gui::commands {

struct K8sPortForwardInfo {
  std::string id;
  std::string namespace_;
  std::string targetName;
  std::string targetType;
  std::uint16_t localPort = 0;
};

}  // namespace tidewharf::gui::commands
