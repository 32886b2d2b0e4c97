#pragma once

// The records of the AppState sections whose owners are other parts of the
// desktop program. Until those parts land, each holds only what the state
// and its accessors rely on: a shared handle, a name, a settings value.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/async/async_mutex.hpp"
#include "core/k8s/api/kube_client.hpp"
#include "core/tunnel/manager.hpp"
#include "core/wsl/runtime.hpp"
#include "forward/connect_stop.hpp"

namespace tidewharf::gui::state {

// A client of an SSH-forwarded engine socket; closing ends the forward.
class ForwardClient {
 public:
  virtual ~ForwardClient() = default;
  virtual boost::asio::awaitable<void> close() = 0;
};

// The bounds of the desktop's SSH work: a session's connect (the host-key
// preview's included) and the wait for a new forward to forward. Tests
// shorten them.
struct ForwardSettings {
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds ready{60'000};
  // Fired as the program stops: a forward's connect under way then ends,
  // and none begins.
  std::shared_ptr<forward::ConnectStop> stop = std::make_shared<forward::ConnectStop>();
};

// The tunnel manager; copies share its table.
using TunnelManager = core::tunnel::TunnelManager;

// The Kubernetes API client of one connected cluster; copies share its
// settings and connections, and keep its default namespace.
using KubeClient = core::k8s::api::KubeClient;

// How helm and the kubeconfig select a connected cluster: the context
// ("" when the cluster was connected without one) and the kubeconfig file
// it was read from (none: the default kubeconfig).
struct K8sClusterDetails {
  std::string context;
  std::optional<std::string> kubeconfig;
  friend bool operator==(const K8sClusterDetails&, const K8sClusterDetails&) = default;
};

// A pod terminal's standard-input writer and terminal-size sender.
class TerminalInputWriter {
 public:
  virtual ~TerminalInputWriter() = default;
  virtual boost::asio::awaitable<void> write(std::string bytes) = 0;
};
using TerminalSizeSender = std::function<void(std::uint16_t cols, std::uint16_t rows)>;

// The waits of the Kubernetes forwards: the reconnect back-off unit and
// the debug watcher's interval. Tests shorten them before any start.
struct K8sForwardTiming {
  std::chrono::milliseconds backoff_unit{2000};
  std::chrono::milliseconds debug_watch_interval{5000};
};


// A cancellation token: set once, read by the task that holds a copy.
using CancellationToken = std::shared_ptr<std::atomic<bool>>;

// The program's own WSL2 engine; copies share it.
using WslRuntime = core::wsl::WslRuntime;

}  // namespace tidewharf::gui::state
