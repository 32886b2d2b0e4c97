#pragma once

// The per-engine manager of a machine engine: its tool runner and socket
// probe, its operation record (the lifecycle mark, the last operation's
// error and the resources staged for the next start) behind one
// asynchronous lock, and its status channel. On top of it: the status probe
// and refresh, and the small guard the lifecycle operations are built from.
//
// One manager per engine lives for the rest of the program's run; share it
// through std::shared_ptr. Probes and refreshes of one manager may overlap:
// the record's lock is held only for short reads and writes, never across a
// tool run, and the mark (not the lock) keeps lifecycle operations apart.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/async/async_mutex.hpp"
#include "core/error/core_api_error.hpp"
#include "core/managed_engine/records.hpp"
#include "core/managed_engine/runner.hpp"
#include "core/managed_engine/status_channel.hpp"

namespace tidewharf::core::managed_engine {

// Every tool run of a status probe is limited to this.
inline constexpr std::chrono::seconds kProbeToolLimit{10};

// The lifecycle operation in progress, if any.
enum class OperationMark { None, Starting, Stopping };

struct EngineOperationRecord {
  OperationMark operation = OperationMark::None;
  // Counts the begun operations: which one set the mark.
  std::uint64_t operation_number = 0;
  std::optional<std::string> last_error;
  std::optional<VmResources> pending_resources;
};

class ManagedEngineManager;

// The record while its lock is held; the lock goes with this object.
struct LockedRecord {
  async::LockGuard guard;
  EngineOperationRecord* record;
  EngineOperationRecord* operator->() const { return record; }
};

class ManagedEngineManager {
 public:
  ManagedEngineManager(ManagedEngine engine, std::filesystem::path home, std::shared_ptr<const CliRunner> runner,
                       std::shared_ptr<const SocketProbe> prober);
  // Closes the status channel: its subscribers learn the publisher is gone.
  ~ManagedEngineManager();
  ManagedEngineManager(const ManagedEngineManager&) = delete;
  ManagedEngineManager& operator=(const ManagedEngineManager&) = delete;

  ManagedEngine engine() const { return engine_; }
  const std::filesystem::path& home() const { return home_; }
  const CliRunner& runner() const { return *runner_; }
  const SocketProbe& prober() const { return *prober_; }

  // Waits for the record's lock; hold the result only for short work.
  boost::asio::awaitable<LockedRecord> lock_record();

  StatusChannel& status_channel() { return *channel_; }
  // `subscribe_managed_engine_status`: the value there now counts as seen.
  StatusSubscription subscribe_status() { return channel_->subscribe(); }

 private:
  ManagedEngine engine_;
  std::filesystem::path home_;
  std::shared_ptr<const CliRunner> runner_;
  std::shared_ptr<const SocketProbe> prober_;
  async::AsyncMutex record_lock_;
  EngineOperationRecord record_;
  std::shared_ptr<StatusChannel> channel_;
};

// The home folder from $HOME; "/" when it is unset or empty.
std::filesystem::path user_home_folder();

// A manager with the system runner (PATH and the known install folders
// under the home folder), the system socket probe and the home folder of
// user_home_folder(). Never fails.
std::shared_ptr<ManagedEngineManager> new_managed_engine_manager(ManagedEngine engine);

// The engine's default socket below `home`, as text.
std::string managed_engine_socket_path(ManagedEngine engine, const std::filesystem::path& home);

// The engine's tool ("colima" or "podman") run through the manager's runner.
boost::asio::awaitable<CliOutcome> run_managed_engine_cli(const ManagedEngineManager& manager,
                                                          std::vector<std::string> args,
                                                          std::chrono::milliseconds limit);

// The status from the tool and the socket alone, without the record; no
// lock is taken. Never fails: problems end in `lastError` and the flags,
// and a failure of the runner or the socket test, of whatever type, leaves
// the status as far as it was probed with the failure's text as
// `lastError`. Only the caller's cancellation goes on as the exception.
boost::asio::awaitable<ManagedEngineStatus> probe_managed_engine_vm(const ManagedEngineManager& manager);

// Probe, merge with the record (the mark decides starting or stopping; the
// record's error when the probe set none; the pending resources), publish a
// copy and return the status. Never fails.
boost::asio::awaitable<ManagedEngineStatus> refresh_managed_engine_status(ManagedEngineManager& manager);

void publish_managed_engine_status(ManagedEngineManager& manager, const ManagedEngineStatus& status);
// Publishes a copy of `status` with the state stopping (true) or starting.
void publish_managed_engine_transition(ManagedEngineManager& manager, const ManagedEngineStatus& status,
                                       bool stopping);

// Sets the mark (stopping or starting) and clears `lastError`; throws
// CoreApiError Other "another {cli} lifecycle operation is already in
// progress" when a mark is set, changing nothing. The number of the
// operation begun.
boost::asio::awaitable<std::uint64_t> begin_managed_engine_operation(ManagedEngineManager& manager, bool stopping);

// Clears the mark and sets `lastError` to `error` (cleared when none).
boost::asio::awaitable<void> finish_managed_engine_operation(ManagedEngineManager& manager,
                                                             std::optional<std::string> error);

// One lifecycle operation: begun as begin_managed_engine_operation begins
// it (a refusal thrown as it throws it), then `body`. However the body
// ends, by its result or by an exception of any type, its cancellation
// included, the mark this operation set ends with it when it still holds:
// an escaping failure's text becomes `lastError`, and the failure goes on
// to the caller unchanged. The body's own completions end the mark as they
// always do, and a mark a later operation set is never touched.
boost::asio::awaitable<ManagedEngineStatus> run_lifecycle_operation(
    ManagedEngineManager& manager, bool stopping, std::function<boost::asio::awaitable<ManagedEngineStatus>()> body);

// The failure text of an outcome: a run error's text; none on success; else
// the last 20 lines of standard error, or of standard output when standard
// error is blank.
std::optional<std::string> operation_failure_text(const CliOutcome& outcome);

// Whether a completion ends the operation that set the mark.
enum class CompletionMark { Clear, Keep };

// Finishes the operation with the outcome's failure text (with Keep, only
// `lastError` is written and the mark stays as it is), refreshes, and
// returns the refreshed status or throws CoreApiError Other
// "{cli} {op} failed: {text}".
boost::asio::awaitable<ManagedEngineStatus> complete_managed_engine_operation(
    ManagedEngineManager& manager, CliOutcome outcome, std::string op, CompletionMark mark = CompletionMark::Clear);

// The text for an engine that cannot be operated: "the {cli} CLI is not
// installed; install it first (see the install guide)" without the tool,
// else "no {cli} VM named '{name}' exists; run the first-start command from
// your terminal to create it".
std::string managed_engine_precondition_error(ManagedEngine engine, const ManagedEngineStatus& status);

}  // namespace tidewharf::core::managed_engine
