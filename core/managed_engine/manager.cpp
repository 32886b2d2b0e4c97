/*
 * Runs the engine's command-line tool to learn the state of its VM, and keeps lifecycle operations
 * from overlapping. A probe runs the version line, then the engine's own VM step, then the socket
 * test, all writing into one status object. A refresh lays the locked record over that result and
 * publishes it. An operation sets a mark in the record, runs its body and clears the mark, with a
 * number telling whose mark it is. Refreshing takes the record's lock itself, so a caller must
 * have released it first.
 */
#include "core/managed_engine/manager.hpp"

#include <cstdlib>
#include <exception>

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/async/exception_text.hpp"
#include "core/host_resolver/engine_kind.hpp"
#include "core/managed_engine/colima_list.hpp"
#include "core/managed_engine/formats.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::managed_engine {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kNoPodmanMachines = "podman machine inspect returned no machines";

// What the VM step learned beyond the status fields.
struct VmStep {
  // Kept apart from the status because a running VM is not yet a running engine: the socket test
  // decides between Running and Degraded.
  bool running = false;
};

// A VM state text as the tools print it: "starting" sets the state, and
// "running" makes the VM count as running.
void take_vm_state(std::string_view printed, ManagedEngineStatus& status, VmStep& step) {
  // Lower-casing lets "Running" and "running" match alike. Any other text, such as "Stopped",
  // changes nothing, and the probe then ends as Idle.
  const std::string state = host_resolver::ascii_lowercase_copy(printed);
  if (state == "starting") status.state = ManagedEngineState::Starting;
  if (state == "running") step.running = true;
}

// Asks for the status first, and falls back to the list when that run fails, exits with an error
// or prints something unreadable. The list can still tell a stopped VM from a missing one.
asio::awaitable<VmStep> probe_colima(const ManagedEngineManager& manager, ManagedEngineStatus& status) {
  VmStep step;
  const std::string_view vm = engine_vm_name(ManagedEngine::Colima);
  // Named: a braced temporary inside co_await is destroyed twice by GCC 12.
  std::vector<std::string> status_args{"status", "--json", std::string(vm)};
  const CliOutcome query = co_await run_managed_engine_cli(manager, std::move(status_args), kProbeToolLimit);
  if (const auto* out = std::get_if<CliOutput>(&query); out && out->success) {
    if (std::optional<ColimaStatus> found = parse_colima_status(out->stdout_text)) {
      status.vm_exists = true;
      status.cpus = found->cpu;
      status.memory_bytes = found->memory;
      status.disk_bytes = found->disk;
      if (found->docker_socket) {
        std::string socket = *found->docker_socket;
        if (socket.starts_with("unix://")) socket.erase(0, 7);
        status.socket_path = std::move(socket);
      }
      // A readable status object is itself the proof that the VM runs; no state text is looked at
      // on this path.
      step.running = true;
      co_return step;
    }
  }
  std::vector<std::string> list_args{"list", "--json"};
  const CliOutcome list = co_await run_managed_engine_cli(manager, std::move(list_args), kProbeToolLimit);
  if (const CliRunError* error = run_error_of(list)) {
    status.last_error = error->text();
    co_return step;
  }
  const auto& out = std::get<CliOutput>(list);
  if (!out.success) {
    status.last_error = tail_lines(out.stderr_text, kErrorTailLines);
    co_return step;
  }
  bool found = false;
  for (const ColimaListEntry& entry : parse_colima_list(out.stdout_text)) {
    if (entry.name != vm) {
      status.other_profiles_exist = true;
      continue;
    }
    // The first entry with our name wins. The loop goes on instead of breaking because a later
    // entry may still be another profile that has to be flagged.
    if (found) continue;
    found = true;
    status.vm_exists = true;
    status.cpus = entry.cpus;
    status.memory_bytes = entry.memory;
    status.disk_bytes = entry.disk;
    take_vm_state(entry.status, status, step);
  }
  co_return step;
}

// Inspects the VM by name, and lists the machines only if the inspect run exits with an error. The
// list then separates a VM that does not exist from one that exists but cannot be inspected.
asio::awaitable<VmStep> probe_podman(const ManagedEngineManager& manager, ManagedEngineStatus& status) {
  VmStep step;
  const std::string vm(engine_vm_name(ManagedEngine::PodmanMachine));
  std::vector<std::string> inspect_args{"machine", "inspect", vm};
  const CliOutcome inspect = co_await run_managed_engine_cli(manager, std::move(inspect_args), kProbeToolLimit);
  if (const CliRunError* error = run_error_of(inspect)) {
    status.last_error = error->text();
    co_return step;
  }
  const auto& inspected = std::get<CliOutput>(inspect);
  if (inspected.success) {
    const std::vector<PodmanMachine> machines = parse_podman_machines(inspected.stdout_text);
    if (machines.empty()) {
      status.last_error = std::string(kNoPodmanMachines);
      co_return step;
    }
    // Falls back to the first machine when none carries the expected name. front() needs the check
    // for an empty array above.
    const PodmanMachine* chosen = &machines.front();
    for (const PodmanMachine& machine : machines) {
      if (machine.name == vm) {
        chosen = &machine;
        break;
      }
    }
    status.vm_exists = true;
    if (chosen->resources) {
      const PodmanMachineResources& r = *chosen->resources;
      status.cpus = r.cpus;
      // Podman's memory figure is taken as MiB and its disk figure as GiB, while the status holds
      // bytes: 2048 becomes 2147483648, and a disk of 100 becomes 107374182400. A missing figure
      // leaves its field alone.
      if (r.memory) status.memory_bytes = *r.memory << 20;
      if (r.disk_size) status.disk_bytes = *r.disk_size << 30;
    }
    take_vm_state(chosen->state, status, step);
    co_return step;
  }
  std::vector<std::string> list_args{"machine", "list", "--format", "json"};
  const CliOutcome list = co_await run_managed_engine_cli(manager, std::move(list_args), kProbeToolLimit);
  const auto* listed = std::get_if<CliOutput>(&list);
  if (!listed || !listed->success) {
    // Reports the complaint of the inspect run, not of the list, which was only a second attempt
    // at an answer.
    status.last_error = tail_lines(inspected.stderr_text, kErrorTailLines);
    co_return step;
  }
  // When our VM is not in the list, last_error stays unset: a VM that was never created is a
  // normal finding, not a failure.
  for (const PodmanMachineListEntry& entry : parse_podman_machine_list(listed->stdout_text)) {
    if (entry.name == vm) {
      status.vm_exists = true;
    } else {
      status.other_profiles_exist = true;
    }
  }
  // Listed but not inspectable: the inspect's complaint is the news.
  if (status.vm_exists) status.last_error = tail_lines(inspected.stderr_text, kErrorTailLines);
  co_return step;
}

std::string failed_operation_text(ManagedEngine engine, std::string_view op, std::string_view text) {
  std::string message(engine_tool_name(engine));
  message += ' ';
  message += op;
  message += " failed: ";
  message += text;
  return message;
}

}  // namespace

ManagedEngineManager::ManagedEngineManager(ManagedEngine engine, std::filesystem::path home,
                                           std::shared_ptr<const CliRunner> runner,
                                           std::shared_ptr<const SocketProbe> prober)
    : engine_(engine),
      home_(std::move(home)),
      runner_(std::move(runner)),
      prober_(std::move(prober)),
      channel_(StatusChannel::create()) {}

ManagedEngineManager::~ManagedEngineManager() { channel_->close(); }

// The guard moves into the result, so the lock lasts as long as the returned object. The pointer
// leads into this manager, so the result must not outlive it.
asio::awaitable<LockedRecord> ManagedEngineManager::lock_record() {
  async::LockGuard guard = co_await record_lock_.lock();
  co_return LockedRecord{std::move(guard), &record_};
}

std::filesystem::path user_home_folder() {
  const char* home = std::getenv("HOME");
  return home && *home ? std::filesystem::path(home) : std::filesystem::path("/");
}

std::shared_ptr<ManagedEngineManager> new_managed_engine_manager(ManagedEngine engine) {
  std::filesystem::path home = user_home_folder();
  // Built before the next statement moves `home` away; the tool folders are derived from it.
  auto runner = std::make_shared<SystemCliRunner>(system_tool_folders(home));
  return std::make_shared<ManagedEngineManager>(engine, std::move(home), std::move(runner),
                                                std::make_shared<SystemSocketProbe>());
}

std::string managed_engine_socket_path(ManagedEngine engine, const std::filesystem::path& home) {
  return platform::utf8_lossy((home / engine_socket_relative_path(engine)).native());
}

asio::awaitable<CliOutcome> run_managed_engine_cli(const ManagedEngineManager& manager, std::vector<std::string> args,
                                                   std::chrono::milliseconds limit) {
  std::string tool(engine_tool_name(manager.engine()));
  CliOutcome outcome = co_await manager.runner().run(std::move(tool), std::move(args), limit);
  co_return outcome;
}

namespace {

// The steps of probe_managed_engine_vm, filling in `status`.
asio::awaitable<void> probe_vm_into(const ManagedEngineManager& manager, ManagedEngineStatus& status) {
  // Colima prints its version through a subcommand, Podman through a flag.
  std::vector<std::string> version_args{manager.engine() == ManagedEngine::Colima ? "version" : "--version"};
  const CliOutcome version = co_await run_managed_engine_cli(manager, std::move(version_args), kProbeToolLimit);
  if (const CliRunError* error = run_error_of(version)) {
    // A run error of kind Failed still counts as an installed tool; any other kind counts as not
    // installed. Returning here leaves the state at its default and skips the VM step.
    status.cli_installed = error->kind() == CliRunError::Kind::Failed;
    status.last_error = error->text();
    co_return;
  }
  status.cli_installed = true;
  status.cli_version = parse_cli_version(std::get<CliOutput>(version).stdout_text);
  // Without a readable version the floor is not checked, and the probe goes on all the same.
  if (status.cli_version) {
    status.below_version_floor = version_below_floor(*status.cli_version, engine_version_floor(manager.engine()));
  }
  VmStep step;
  if (manager.engine() == ManagedEngine::Colima) {
    step = co_await probe_colima(manager, status);
  } else {
    step = co_await probe_podman(manager, status);
  }
  // A VM that reports itself as starting keeps that state, and its socket is not tested.
  if (status.state == ManagedEngineState::Starting) co_return;
  if (step.running) {
    // Uses the path in the status, which the Colima step may have replaced with the one the tool
    // reported.
    const bool live = co_await manager.prober().is_live(status.socket_path);
    status.state = live ? ManagedEngineState::Running : ManagedEngineState::Degraded;
  } else {
    status.state = ManagedEngineState::Idle;
  }
}

bool being_cancelled(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

}  // namespace

asio::awaitable<ManagedEngineStatus> probe_managed_engine_vm(const ManagedEngineManager& manager) {
  ManagedEngineStatus status;
  status.engine = manager.engine();
  status.socket_path = managed_engine_socket_path(manager.engine(), manager.home());
  // The exception is stored because co_await is not allowed inside a catch handler, and the check
  // below needs one. The status was filled in place, so whatever the earlier steps learned
  // survives the failure.
  std::exception_ptr failure;
  try {
    co_await probe_vm_into(manager, status);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Decided by this task's own cancellation state, not by the type of the exception: once
    // cancelled, any failure goes on to the caller, otherwise it becomes text.
    if (being_cancelled(co_await asio::this_coro::cancellation_state)) std::rethrow_exception(failure);
    status.last_error = async::exception_text(failure);
  }
  co_return status;
}

asio::awaitable<ManagedEngineStatus> refresh_managed_engine_status(ManagedEngineManager& manager) {
  ManagedEngineStatus status = co_await probe_managed_engine_vm(manager);
  {
    // Taken only after the probe, so slow tool runs do not block the record. The mark that counts
    // is therefore the one set at this moment, not when the probe began. The enclosing braces
    // release the lock before publishing.
    LockedRecord locked = co_await manager.lock_record();
    // The mark overrides what was probed: a VM that still answers while it is being stopped shows
    // as Stopping, not Running.
    if (locked->operation == OperationMark::Stopping) status.state = ManagedEngineState::Stopping;
    if (locked->operation == OperationMark::Starting) status.state = ManagedEngineState::Starting;
    if (!status.last_error) status.last_error = locked->last_error;
    status.pending_resources = locked->pending_resources;
  }
  publish_managed_engine_status(manager, status);
  co_return status;
}

void publish_managed_engine_status(ManagedEngineManager& manager, const ManagedEngineStatus& status) {
  manager.status_channel().publish(clone_managed_engine_status(status));
}

void publish_managed_engine_transition(ManagedEngineManager& manager, const ManagedEngineStatus& status,
                                       bool stopping) {
  // Only the published copy gets the new state. The record is not touched, so this does not set
  // the operation mark.
  ManagedEngineStatus copy = clone_managed_engine_status(status);
  copy.state = stopping ? ManagedEngineState::Stopping : ManagedEngineState::Starting;
  manager.status_channel().publish(std::move(copy));
}

asio::awaitable<std::uint64_t> begin_managed_engine_operation(ManagedEngineManager& manager, bool stopping) {
  LockedRecord locked = co_await manager.lock_record();
  // Check and set happen under one lock, so of two callers arriving together only one gets the
  // mark and the other throws.
  if (locked->operation != OperationMark::None) {
    throw error::CoreApiError::other("another " + std::string(engine_tool_name(manager.engine())) +
                                     " lifecycle operation is already in progress");
  }
  locked->operation = stopping ? OperationMark::Stopping : OperationMark::Starting;
  locked->last_error.reset();
  // Raised before it is returned, so the first operation of a manager is number 1.
  co_return ++locked->operation_number;
}

namespace {

// Ends the operation numbered `number` when the mark is still its own.
asio::awaitable<void> end_held_operation(ManagedEngineManager& manager, std::uint64_t number,
                                         std::optional<std::string> error) {
  LockedRecord locked = co_await manager.lock_record();
  // The mark may already be gone, or belong to someone else: if operation 1 completed in its body
  // and operation 2 has begun since, number 1 no longer matches 2. Leaving early also keeps the
  // last_error that the completion wrote.
  if (locked->operation == OperationMark::None || locked->operation_number != number) co_return;
  locked->operation = OperationMark::None;
  locked->last_error = std::move(error);
}

}  // namespace

// Begins outside the try block, so a refusal leaves the other operation's mark alone. Both ways
// out then go through end_held_operation, which does nothing if the body has already ended the
// mark.
asio::awaitable<ManagedEngineStatus> run_lifecycle_operation(ManagedEngineManager& manager, bool stopping,
                                                             std::function<asio::awaitable<ManagedEngineStatus>()> body) {
  const std::uint64_t number = co_await begin_managed_engine_operation(manager, stopping);
  std::exception_ptr failure;
  try {
    ManagedEngineStatus status = co_await body();
    co_await end_held_operation(manager, number, std::nullopt);
    co_return status;
  } catch (...) {
    failure = std::current_exception();
  }
  // Ended even while this task is being cancelled: the mark must not
  // outlive the operation, or every later one is refused.
  const bool throwing = co_await asio::this_coro::throw_if_cancelled();
  // With throwing left on, the next co_await in a cancelled task would throw before the mark is
  // cleared. The caller's setting is read first and put back afterwards.
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await end_held_operation(manager, number, async::exception_text(failure));
  co_await asio::this_coro::throw_if_cancelled(throwing);
  std::rethrow_exception(failure);
}

// Checks no operation number and clears whichever mark is set, so call it only from the operation
// that holds the mark.
asio::awaitable<void> finish_managed_engine_operation(ManagedEngineManager& manager, std::optional<std::string> error) {
  LockedRecord locked = co_await manager.lock_record();
  locked->operation = OperationMark::None;
  locked->last_error = std::move(error);
}

// A failed run that printed nothing still returns a value, an empty text, so callers must test
// whether there is a value and not whether the text is empty.
std::optional<std::string> operation_failure_text(const CliOutcome& outcome) {
  if (const CliRunError* error = run_error_of(outcome)) return error->text();
  const auto& out = std::get<CliOutput>(outcome);
  if (out.success) return std::nullopt;
  const bool err_blank = tail_lines(out.stderr_text, 1).empty();
  return tail_lines(err_blank ? out.stdout_text : out.stderr_text, kErrorTailLines);
}

asio::awaitable<ManagedEngineStatus> complete_managed_engine_operation(ManagedEngineManager& manager,
                                                                       CliOutcome outcome, std::string op,
                                                                       CompletionMark mark) {
  std::optional<std::string> failure = operation_failure_text(outcome);
  if (mark == CompletionMark::Clear) {
    // Passes a copy, because the text is needed again for the exception below.
    co_await finish_managed_engine_operation(manager, failure);
  } else {
    // The lock ends with this block; held any longer, it would make the refresh below wait for it
    // forever.
    LockedRecord locked = co_await manager.lock_record();
    locked->last_error = failure;
  }
  // Runs after the record is written, so the published status carries the new error, and before
  // the throw, so subscribers hear of failures too. With Keep the mark is still set and the status
  // shows Starting or Stopping.
  ManagedEngineStatus status = co_await refresh_managed_engine_status(manager);
  if (failure) throw error::CoreApiError::other(failed_operation_text(manager.engine(), op, *failure));
  co_return status;
}

// Looks only at cli_installed, not at vm_exists. With the tool present it states that the VM is
// missing, so the caller must have established that first.
std::string managed_engine_precondition_error(ManagedEngine engine, const ManagedEngineStatus& status) {
  const std::string cli(engine_tool_name(engine));
  if (status.cli_installed) {
    return "no " + cli + " VM named '" + std::string(engine_vm_name(engine)) +
           "' exists; run the first-start command from your terminal to create it";
  }
  return "the " + cli + " CLI is not installed; install it first (see the install guide)";
}

}  // namespace tidewharf::core::managed_engine
