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
#include "core/wsl/runtime.hpp"

namespace tidewharf::gui::state {

// A client of an SSH-forwarded engine socket; closing ends the forward.
class ForwardClient {
 public:
  virtual ~ForwardClient() = default;
  virtual boost::asio::awaitable<void> close() = 0;
};

// The handle of the tunnel manager; copies share its state.
struct TunnelManager {
  std::shared_ptr<void> state;
};

// A Kubernetes API client of one cluster; copies share its connection.
struct KubeClient {
  std::string cluster_id;
  std::shared_ptr<void> connection;
};

// A pod terminal's standard-input writer and terminal-size sender.
class TerminalInputWriter {
 public:
  virtual ~TerminalInputWriter() = default;
  virtual boost::asio::awaitable<void> write(std::string bytes) = 0;
};
using TerminalSizeSender = std::function<void(std::uint16_t cols, std::uint16_t rows)>;

// One running Kubernetes port forward or debug session.
struct K8sPortForward {
  std::string id;
  std::shared_ptr<void> task;
};
struct K8sDebugSession {
  std::string id;
  std::shared_ptr<void> session;
};

// One local domain as the proxy serves it; the domain is the registry key.
struct LocalDomainRoute {
  std::string domain;
};

// The local-domain proxy's own state, under its own lock.
struct LocalDomainProxyState {
  core::async::AsyncMutex mutex;
  bool running = false;
};

struct DnsSettings {
  std::string suffix = "k8s.local";
  std::uint16_t port = 5353;
};

// The cluster DNS responder: its record table and its server task handle.
struct DnsServerState {
  std::uint16_t port = 5353;
  std::shared_ptr<void> records;
  std::shared_ptr<void> server;
};

// A cancellation token: set once, read by the task that holds a copy.
using CancellationToken = std::shared_ptr<std::atomic<bool>>;

// The app compose operation running under one key.
struct AppOperation {
  std::string kind;
};

// The program's own WSL2 engine; copies share it.
using WslRuntime = core::wsl::WslRuntime;

}  // namespace tidewharf::gui::state
