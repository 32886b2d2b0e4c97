#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "forward/forward.hpp"
#include "forward/socket_discovery.hpp"
#include "forward/target_turns.hpp"

namespace tidewharf::forward {

// One registered forward, behind its own lock, with the settings and the
// pin it was started for.
struct ForwardClient {
  ForwardClient(SshForward f, ipc::RemoteClientConfig settings) : forward(std::move(f)), asked(std::move(settings)) {}
  std::mutex mutex;
  SshForward forward;
  // The host's settings as the starter gave them, before the engine socket
  // was found.
  const ipc::RemoteClientConfig asked;
};

// Whether the forward was started for exactly these settings (login,
// address, port, credential, socket path, runtime preference) and this
// pinned key: only then may a caller use it. The saved host's id is no
// setting: hosts of one target and settings share a forward.
bool forward_serves(const ForwardClient& client, const ipc::RemoteClientConfig& config,
                    const std::optional<HostKey>& pin);

// Whether the forward was started for the saved host.
bool forward_made_for_host(const ForwardClient& client, const std::string& host_id);

// Asks the client's task to stop (a forward that is not running has nothing
// to stop) and waits, on a thread of its own, until the task's thread has
// ended, at most kForwardEndLimit; a thread that takes longer is logged and
// waited for by the program's exit (wait_forward_tasks_ended).
boost::asio::awaitable<void> stop_forward_client(std::shared_ptr<ForwardClient> client);

// At a program's exit: waits (on the blocking pool) for the threads of the
// stopped forwards and of those retired earlier, each up to
// kForwardEndLimit, and logs each one still running under `logger`. The
// forward threads use the process's logging and TLS state to their last
// step, so the program may only go on to exit once they have ended. With
// nothing to wait for it makes no trip through the blocking pool, which this
// late in the exit would outlive the caller's executor.
boost::asio::awaitable<void> wait_forwards_at_exit(std::vector<NamedForwardTask> tasks, std::string logger);

// Where a program keeps its forwards by target text (format_ssh_target), as
// the reuse-or-create steps reach it. Entries are shared: a caller keeps its
// reference after the entry is removed. Whatever leaves the table is
// stopped, and its thread awaited, by the step that took it out. A table
// may be a view made for one call: the turns it hands out are the
// program's own, the same for every view.
class ForwardTable {
 public:
  virtual ~ForwardTable() = default;
  virtual boost::asio::awaitable<std::shared_ptr<ForwardClient>> lookup(const std::string& key) = 0;
  // Stores the client under the key; another client it replaces is stopped.
  virtual boost::asio::awaitable<void> store(const std::string& key, std::shared_ptr<ForwardClient> client) = 0;
  // Removes the entry and stops its forward.
  virtual boost::asio::awaitable<void> retire(const std::string& key) = 0;
  // The keys of the entries made for the saved host.
  virtual boost::asio::awaitable<std::vector<std::string>> keys_of_host(const std::string& host_id) = 0;
  // The turns the steps of one target hold from their look in the table
  // to their forward's readiness, or to its retirement.
  virtual TargetTurns& turns() = 0;
};

// The forwards of one program under one thread lock.
class ForwardRegistry final : public ForwardTable {
 public:
  std::shared_ptr<ForwardClient> find(const std::string& key) const;
  // Removes every entry and asks each running task to stop; their tasks,
  // to wait for.
  std::vector<NamedForwardTask> stop_all();

  boost::asio::awaitable<std::shared_ptr<ForwardClient>> lookup(const std::string& key) override;
  boost::asio::awaitable<void> store(const std::string& key, std::shared_ptr<ForwardClient> client) override;
  boost::asio::awaitable<void> retire(const std::string& key) override;
  boost::asio::awaitable<std::vector<std::string>> keys_of_host(const std::string& host_id) override;
  TargetTurns& turns() override { return turns_; }

 private:
  // The entry taken out; none when there was none.
  std::shared_ptr<ForwardClient> take(const std::string& key);

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ForwardClient>> forwards_;
  TargetTurns turns_;
};

// What a program lends the reuse-or-create steps: its engine client cache
// and its own texts.
struct ForwardHooks {
  // Whether a cached (or new) engine client on the URL answers its ping;
  // it marks the key used when it does.
  std::function<boost::asio::awaitable<bool>(const std::string& key, const std::string& url)> engine_answers;
  // Forgets the key's engine client and everything else kept for it.
  std::function<boost::asio::awaitable<void>(const std::string& key)> forget_engine_client;
  // Notes the key's last use now.
  std::function<void(const std::string& key)> mark_used;
  // Drops the engine client cached for an earlier forward of the key.
  std::function<void(const std::string& key)> drop_engine_client;
  // Hears every report of a new forward before it is judged, with the
  // forward's URL; false abandons the start (ForwardSetupError Abandoned)
  // and leaves the forward registered and running.
  std::function<bool(const StatusMessage& report, const std::string& url)> relay;
  // What happens to a new forward that closes, or whose reports end, before
  // it forwards: retired, or left in the table as it is.
  enum class Unready { Retire, Keep } unready = Unready::Retire;
  // How long a new forward may take to forward; none: as long as it takes.
  // On expiry the forward is retired.
  std::optional<std::chrono::milliseconds> ready_limit;
  PreferenceSpelling spelling = PreferenceSpelling::Capitalized;
  ForwardLimits limits;
};

// Why no forward became ready. `forward_error` is set when an SshForwardError
// ended it; `context` says where ("resolve remote socket path" or "remote
// forward").
class ForwardSetupError : public std::exception {
 public:
  enum class Stage { Status, Resolve, Create, Ready, Expired, Abandoned };
  ForwardSetupError(Stage stage, std::string text, std::optional<SshForwardError> forward_error = std::nullopt,
                    std::string cause = {})
      : stage_(stage), text_(std::move(text)), forward_error_(std::move(forward_error)), cause_(std::move(cause)) {}
  Stage stage() const { return stage_; }
  // The failure's own text, without where it happened ("operation would
  // block", "untrusted ssh host key: ...", "No free port found").
  const std::string& cause() const { return cause_.empty() ? text_ : cause_; }
  // The whole message, e.g. "resolve remote socket path: SSH connection
  // timeout" or "remote forward closed before ready".
  const char* what() const noexcept override { return text_.c_str(); }
  const std::optional<SshForwardError>& forward_error() const { return forward_error_; }
  const char* context() const {
    return stage_ == Stage::Resolve ? "resolve remote socket path" : "remote forward";
  }

 private:
  Stage stage_;
  std::string text_;
  std::optional<SshForwardError> forward_error_;
  std::string cause_;
};

struct ReadyForward {
  std::string key;  // format_ssh_target
  std::string url;  // forwarded_docker_url
  // A running forward was reused; else the socket found for the new one.
  bool reused = false;
  std::string socket_path;
};

// The forward of the host: one started for these settings and this pin
// that reports forwarding and whose engine answers is reused; otherwise any
// old one is stopped, the engine socket is found over a short session, and
// a new forward is started, registered and waited for until it forwards.
// Callers of one target take their turns (the table's turns()): one that
// comes while another starts its forward waits for that start and reuses
// the forward. Throws ForwardSetupError.
boost::asio::awaitable<ReadyForward> reuse_or_create_forward(ForwardTable& registry,
                                                             const ipc::RemoteClientConfig& config,
                                                             const std::optional<HostKey>& pin,
                                                             const ForwardHooks& hooks);

// Stops every forward made for the saved host and forgets what the program
// keeps for each (hooks.forget_engine_client): once a saved host changed or
// went, its next call connects and checks with what is saved now. Each
// target is retired in its turn: a start under way finishes first (one for
// the host that has not stored its forward yet included: its target is
// among the host's while it holds or waits for the turn), and a call that
// comes meanwhile waits and then starts afresh.
boost::asio::awaitable<void> retire_host_forwards(ForwardTable& registry, const std::string& host_id,
                                                  const ForwardHooks& hooks);

}  // namespace tidewharf::forward
