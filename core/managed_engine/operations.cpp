/*
 * Turns requests on a machine engine into sequences of tool runs. A lifecycle function wraps its
 * body in a callable for run_lifecycle_operation, which sets the mark first; the body then probes,
 * publishes the transition, runs the tool and hands the deciding outcome to
 * complete_managed_engine_operation, which yields the refreshed status or throws. Staged resources
 * live in the manager's record, locked here for single reads and writes and not across tool runs.
 * A resource change without a restart and the usage probe take no mark.
 */
#include "core/managed_engine/operations.hpp"

#include <functional>

#include "core/managed_engine/usage.hpp"

namespace tidewharf::core::managed_engine {

namespace asio = boost::asio;

namespace {

// False for a run that ended without success and also for one that produced no CliOutput, where
// the variant holds a run error and get_if returns null.
bool succeeded(const CliOutcome& outcome) {
  const auto* out = std::get_if<CliOutput>(&outcome);
  return out && out->success;
}

bool operable(const ManagedEngineStatus& status) { return status.cli_installed && status.vm_exists; }

// The end of a begun operation whose tool or VM is missing: the mark goes,
// the probed status is published, and the precondition error is thrown.
asio::awaitable<void> fail_precondition(ManagedEngineManager& manager, const ManagedEngineStatus& probed) {
  co_await finish_managed_engine_operation(manager, std::nullopt);
  publish_managed_engine_status(manager, probed);
  // The function ends by throwing, so code after a co_await of it can rely on an operable VM.
  throw error::CoreApiError::not_found(managed_engine_precondition_error(manager.engine(), probed));
}

asio::awaitable<std::optional<VmResources>> pending_resources_of(ManagedEngineManager& manager) {
  LockedRecord locked = co_await manager.lock_record();
  co_return locked->pending_resources;
}

asio::awaitable<void> set_pending_resources(ManagedEngineManager& manager, std::optional<VmResources> resources) {
  LockedRecord locked = co_await manager.lock_record();
  locked->pending_resources = resources;
}

// Moves an operation begun as stopping into its second half. Without this a refresh during the
// start would still report stopping, since the mark overrides the probed state.
asio::awaitable<void> mark_starting(ManagedEngineManager& manager) {
  LockedRecord locked = co_await manager.lock_record();
  locked->operation = OperationMark::Starting;
}

asio::awaitable<CliOutcome> run_step(ManagedEngineManager& manager, std::vector<std::string> args,
                                     std::chrono::milliseconds limit) {
  CliOutcome outcome = co_await run_managed_engine_cli(manager, std::move(args), limit);
  co_return outcome;
}

// Names the operation in error texts, as in "podman apply resources failed: ...", even when the
// failing step of the change was a stop.
constexpr const char* kApplyResources = "apply resources";

asio::awaitable<ManagedEngineStatus> set_resources_now(ManagedEngineManager& manager, VmResources resources) {
  const std::string apply_op = kApplyResources;
  const ManagedEngineStatus probed = co_await probe_managed_engine_vm(manager);
  // Throws directly instead of through fail_precondition, which would finish an operation this
  // function never began.
  if (!operable(probed)) {
    publish_managed_engine_status(manager, probed);
    throw error::CoreApiError::not_found(managed_engine_precondition_error(manager.engine(), probed));
  }
  // A stopped Podman machine can take new sizes right away. Colima takes them as flags of its
  // start command, and a Podman machine in another state waits for its next start, so both are
  // staged below.
  if (manager.engine() == ManagedEngine::PodmanMachine && probed.state == ManagedEngineState::Idle) {
    std::vector<std::string> args = set_resources_command_args(resources);
    CliOutcome set = co_await run_step(manager, std::move(args), kSetResourcesLimit);
    // Older staged sizes are obsolete once these are in force; left in place, the next start would
    // apply them over the new ones.
    if (succeeded(set)) co_await set_pending_resources(manager, std::nullopt);
    // This change took no mark: it must not end an operation another caller
    // began (a stop or repair finds the machine stopped too).
    ManagedEngineStatus status = co_await complete_managed_engine_operation(
        manager, std::move(set), apply_op, CompletionMark::Keep);
    co_return status;
  }
  co_await set_pending_resources(manager, resources);
  ManagedEngineStatus status = co_await refresh_managed_engine_status(manager);
  co_return status;
}

// The change with a restart, once begun.
asio::awaitable<ManagedEngineStatus> restart_with_resources(ManagedEngineManager& manager, VmResources resources) {
  const std::string apply_op = kApplyResources;
  // The values given here replace whatever was staged; otherwise the next start would bring the
  // older sizes back.
  co_await set_pending_resources(manager, std::nullopt);
  const ManagedEngineStatus probed = co_await probe_managed_engine_vm(manager);
  if (!operable(probed)) co_await fail_precondition(manager, probed);
  publish_managed_engine_transition(manager, probed, true);
  if (probed.state == ManagedEngineState::Running || probed.state == ManagedEngineState::Degraded) {
    std::vector<std::string> args = stop_command_args(manager.engine(), false);
    CliOutcome stop = co_await run_step(manager, std::move(args), kStopLimit);
    // Completing with a failed outcome throws, so neither the change nor the start is tried on a
    // VM that did not stop.
    if (!succeeded(stop)) {
      ManagedEngineStatus status =
          co_await complete_managed_engine_operation(manager, std::move(stop), apply_op);
      co_return status;
    }
  }
  if (manager.engine() == ManagedEngine::PodmanMachine) {
    std::vector<std::string> args = set_resources_command_args(resources);
    CliOutcome set = co_await run_step(manager, std::move(args), kSetResourcesLimit);
    if (!succeeded(set)) {
      ManagedEngineStatus status =
          co_await complete_managed_engine_operation(manager, std::move(set), apply_op);
      co_return status;
    }
  }
  // Mark first, then publish: a refresh that comes in between already agrees with the starting
  // status sent next.
  co_await mark_starting(manager);
  publish_managed_engine_transition(manager, probed, false);
  std::vector<std::string> args = start_command_args(manager.engine(), resources);
  CliOutcome start = co_await run_step(manager, std::move(args), kStartLimit);
  ManagedEngineStatus status =
      co_await complete_managed_engine_operation(manager, std::move(start), apply_op);
  co_return status;
}

}  // namespace

// With 4 CPUs, 8 GiB of memory and 100 GiB of disk, Colima gets "start --cpu 4 --memory 8 --disk
// 100 default". For Podman the resources are ignored, so callers must run the set command
// beforehand.
std::vector<std::string> start_command_args(ManagedEngine engine, const std::optional<VmResources>& resources) {
  if (engine == ManagedEngine::PodmanMachine) return {"machine", "start", std::string(engine_vm_name(engine))};
  std::vector<std::string> args{"start"};
  if (resources) {
    args.insert(args.end(), {"--cpu", std::to_string(resources->cpus), "--memory", std::to_string(resources->memory_gib),
                             "--disk", std::to_string(resources->disk_gib)});
  }
  args.emplace_back(engine_vm_name(engine));
  return args;
}

// The force flag changes the Colima command alone; Podman gets the same plain stop either way.
std::vector<std::string> stop_command_args(ManagedEngine engine, bool force) {
  if (engine == ManagedEngine::PodmanMachine) return {"machine", "stop", std::string(engine_vm_name(engine))};
  if (force) return {"stop", "--force", std::string(engine_vm_name(engine))};
  return {"stop", std::string(engine_vm_name(engine))};
}

// Podman wants memory in MiB, so 8 GiB becomes "--memory 8192", while the disk stays in GiB. The
// cast comes before the multiplication, so the product is computed in 64 bits and a large value
// does not wrap.
std::vector<std::string> set_resources_command_args(const VmResources& resources) {
  return {"machine",
          "set",
          "--cpus",
          std::to_string(resources.cpus),
          "--memory",
          std::to_string(static_cast<std::uint64_t>(resources.memory_gib) * 1024),
          "--disk-size",
          std::to_string(resources.disk_gib),
          std::string(engine_vm_name(ManagedEngine::PodmanMachine))};
}

std::vector<std::string> usage_probe_command_args(ManagedEngine engine) {
  if (engine == ManagedEngine::Colima) {
    return {"ssh", "-p", std::string(engine_vm_name(engine)), "--", "sh", "-c", std::string(kUsageScript)};
  }
  // Podman receives the remote command as one string with the script between single quotes, so
  // kUsageScript must not contain a single quote itself.
  return {"machine", "ssh", std::string(engine_vm_name(engine)), "sh -c '" + std::string(kUsageScript) + "'"};
}

namespace {

// The lifecycle operations once begun; run_lifecycle_operation begins and
// ends them.

asio::awaitable<ManagedEngineStatus> begun_start(ManagedEngineManager& manager) {
  const std::string apply_op = kApplyResources;
  const std::string op = "start";
  const ManagedEngineStatus probed = co_await probe_managed_engine_vm(manager);
  if (!operable(probed)) co_await fail_precondition(manager, probed);
  publish_managed_engine_transition(manager, probed, false);
  const std::optional<VmResources> pending = co_await pending_resources_of(manager);
  // Podman needs staged sizes set before the start. If that fails, the completion throws: the
  // machine is not started and the sizes stay staged for another try.
  if (pending && manager.engine() == ManagedEngine::PodmanMachine) {
    std::vector<std::string> args = set_resources_command_args(*pending);
    CliOutcome set = co_await run_step(manager, std::move(args), kSetResourcesLimit);
    if (!succeeded(set)) {
      ManagedEngineStatus status =
          co_await complete_managed_engine_operation(manager, std::move(set), apply_op);
      co_return status;
    }
  }
  std::vector<std::string> args = start_command_args(manager.engine(), pending);
  CliOutcome start = co_await run_step(manager, std::move(args), kStartLimit);
  // Cleared before the completion, so its refreshed status shows nothing pending. After a failed
  // start the sizes remain, and Podman's are set once more at the next start.
  if (succeeded(start)) co_await set_pending_resources(manager, std::nullopt);
  ManagedEngineStatus status = co_await complete_managed_engine_operation(manager, std::move(start), op);
  co_return status;
}

asio::awaitable<ManagedEngineStatus> begun_stop(ManagedEngineManager& manager) {
  const std::string op = "stop";
  const ManagedEngineStatus probed = co_await probe_managed_engine_vm(manager);
  publish_managed_engine_transition(manager, probed, true);
  std::vector<std::string> args = stop_command_args(manager.engine(), false);
  CliOutcome stop = co_await run_step(manager, std::move(args), kStopLimit);
  ManagedEngineStatus status = co_await complete_managed_engine_operation(manager, std::move(stop), op);
  co_return status;
}

asio::awaitable<ManagedEngineStatus> begun_repair(ManagedEngineManager& manager) {
  const std::string op = "repair";
  const ManagedEngineStatus probed = co_await probe_managed_engine_vm(manager);
  if (!operable(probed)) co_await fail_precondition(manager, probed);
  publish_managed_engine_transition(manager, probed, true);
  // Whatever the forced stop does (a failure, a time-out), the start follows.
  std::vector<std::string> stop_args = stop_command_args(manager.engine(), true);
  // The outcome is dropped on purpose: a VM that is broken or already down may refuse to stop, and
  // that must not keep it from being started.
  co_await run_step(manager, std::move(stop_args), kStopLimit);
  co_await mark_starting(manager);
  publish_managed_engine_transition(manager, probed, false);
  // Passes no sizes: a repair neither applies nor clears staged values, so they wait for the next
  // regular start.
  std::vector<std::string> args = start_command_args(manager.engine(), std::nullopt);
  CliOutcome start = co_await run_step(manager, std::move(args), kStartLimit);
  ManagedEngineStatus status = co_await complete_managed_engine_operation(manager, std::move(start), op);
  co_return status;
}

// Each is named before the co_await: one compiler destroys a temporary
// passed into a coroutine call there twice.
using BegunLifecycleOperation = std::function<asio::awaitable<ManagedEngineStatus>()>;

}  // namespace

// The false marks the operation as starting; the functions below pass true for stopping, as their
// first step is a stop. The callable holds a reference, so the manager must outlive the operation.
asio::awaitable<ManagedEngineStatus> start_managed_engine(ManagedEngineManager& manager) {
  BegunLifecycleOperation start = [&manager] { return begun_start(manager); };
  ManagedEngineStatus status = co_await run_lifecycle_operation(manager, false, std::move(start));
  co_return status;
}

asio::awaitable<ManagedEngineStatus> stop_managed_engine(ManagedEngineManager& manager) {
  BegunLifecycleOperation stop = [&manager] { return begun_stop(manager); };
  ManagedEngineStatus status = co_await run_lifecycle_operation(manager, true, std::move(stop));
  co_return status;
}

asio::awaitable<ManagedEngineStatus> repair_managed_engine(ManagedEngineManager& manager) {
  BegunLifecycleOperation repair = [&manager] { return begun_repair(manager); };
  ManagedEngineStatus status = co_await run_lifecycle_operation(manager, true, std::move(repair));
  co_return status;
}

asio::awaitable<ManagedEngineStatus> set_managed_engine_resources(ManagedEngineManager& manager,
                                                                  VmResources resources, bool restart_now) {
  if (!restart_now) {
    ManagedEngineStatus status = co_await set_resources_now(manager, resources);
    co_return status;
  }
  BegunLifecycleOperation change = [&manager, resources] { return restart_with_resources(manager, resources); };
  ManagedEngineStatus status = co_await run_lifecycle_operation(manager, true, std::move(change));
  co_return status;
}

asio::awaitable<MachineResourceUsage> probe_machine_resource_usage(ManagedEngineManager& manager) {
  std::vector<std::string> args = usage_probe_command_args(manager.engine());
  CliOutcome outcome = co_await run_step(manager, std::move(args), kUsageProbeLimit);
  // Rules out a run error first, so that std::get below finds a CliOutput and does not throw.
  if (const CliRunError* error = run_error_of(outcome)) throw error::CoreApiError::other(error->text());
  const auto& out = std::get<CliOutput>(outcome);
  if (!out.success) throw error::CoreApiError::other(tail_lines(out.stderr_text, kErrorTailLines));
  std::optional<MachineResourceUsage> usage = parse_machine_resource_usage(out.stdout_text);
  // Output that cannot be parsed is reported as an error and not as zero usage.
  if (!usage) throw error::CoreApiError::other("unrecognized guest resource-usage output");
  co_return *usage;
}

}  // namespace tidewharf::core::managed_engine
