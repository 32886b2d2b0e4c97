#pragma once

// The engines of SSH hosts as the desktop program reaches them: one forward
// of forward/ per target in the state's forward-client table, reused while
// it forwards and its engine answers, replaced otherwise.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "forward/forward_registry.hpp"
#include "gui/state/app_state.hpp"
#include "ipc_types/host.hpp"

namespace tidewharf::gui::state {

// A forward of forward/ in the desktop's table; closing stops its task and
// waits for its thread to end.
class SshForwardClient final : public ForwardClient {
 public:
  explicit SshForwardClient(std::shared_ptr<forward::ForwardClient> inner) : inner_(std::move(inner)) {}
  const std::shared_ptr<forward::ForwardClient>& inner() const { return inner_; }
  // Throws forward::SshSessionError "Forward is not running" when it was
  // never started or was stopped before.
  boost::asio::awaitable<void> close() override;

 private:
  std::shared_ptr<forward::ForwardClient> inner_;
};

// The state's forward-client table as the reuse-or-create steps reach it:
// a view made for one call, with the state's own turns. A retire takes the
// entry out under the table's lock and stops its forward, before the caller
// clears the target's per-connection entries.
class DesktopForwardTable final : public forward::ForwardTable {
 public:
  explicit DesktopForwardTable(AppState state) : state_(std::move(state)) {}
  boost::asio::awaitable<std::shared_ptr<forward::ForwardClient>> lookup(const std::string& key) override;
  boost::asio::awaitable<void> store(const std::string& key, std::shared_ptr<forward::ForwardClient> client) override;
  boost::asio::awaitable<void> retire(const std::string& key) override;
  boost::asio::awaitable<std::vector<std::string>> keys_of_host(const std::string& host_id) override;
  forward::TargetTurns& turns() override { return *state_.forward_turns; }

 private:
  AppState state_;
};

// Takes every forward out of the table and asks each to stop (the program
// ends). Failures are logged.
boost::asio::awaitable<void> stop_all_forward_clients(const AppState& state);

// Stops every forward of the saved host (its thread awaited) and clears the
// per-connection entries of each, so the host's next connection connects
// and checks with what is saved now (its pin has just changed).
boost::asio::awaitable<void> retire_saved_host_forwards(const AppState& state, const std::string& host_id);

// The hooks over the state's engine handles, their last use and the other
// per-connection tables, with the state's bounds. `on_unhealthy` hears the
// error of a running forward whose engine does not answer; `answered`, when
// given, receives the handle of a check that answered (it must outlive the
// hooks' use).
forward::ForwardHooks desktop_forward_hooks(const AppState& state,
                                            std::function<void(const std::exception&)> on_unhealthy = {},
                                            std::optional<core::engine::EngineClient>* answered = nullptr);

// Why connect_remote_docker_host gave no client: the new forward's record
// could not be made ("rebuild remote client: ..."; the record is rebuilt in
// place here, so this does not happen today), or any other failure.
class RemoteClientError : public std::runtime_error {
 public:
  enum class Kind { Record, Connection };
  RemoteClientError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The engine connection of a saved SSH host: Remote(target, forward URL),
// through a reused or a new forward that the server's pinned key
// (algorithm, fingerprint) admits. When a running forward was reused and
// `checked` is given, it receives the engine handle whose check just
// answered through that forward. Throws RemoteClientError.
boost::asio::awaitable<DockerClient> connect_remote_docker_host(
    const AppState& state, const ::tidewharf::ipc::RemoteClientConfig& config,
    const std::optional<std::pair<std::string, std::string>>& pin,
    std::optional<core::engine::EngineClient>* checked = nullptr);

}  // namespace tidewharf::gui::state
