/*
 * Answers two commands: one reports the state of the local domain service, the other carries out
 * one action on it. Both build a listener platform for the call, take the local domain section,
 * read the platform's setup state and then assemble a status from the proxy state and the
 * registry. An action request is checked against the same computed list that the status reports,
 * so what is offered and what is accepted follow one rule. Failures travel as
 * LocalDomainServiceFailure up to service_reply, which turns them into a rejected command carrying
 * a JSON error code.
 */
#include <algorithm>
#include <utility>

#include "gui/commands/args.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/commands/local_domain/local_domain.hpp"
#include "json/record.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
namespace ld = core::local_domain;
using local_domain_listener::ListenerErrorKind;
using ld::LocalDomainRuntimeState;
using ld::LocalDomainServiceAction;
using ld::LocalDomainSetupState;

namespace {

const std::shared_ptr<spdlog::logger>& local_domain_service_log() {
  static const auto log = platform::module_logger("tidewharf_lib::commands::local_domain");
  return log;
}

// These names are for the log. Command arguments use a different spelling, such as "retry", so the
// two must not be mixed.
const char* capitalised_action_name(LocalDomainServiceAction action) {
  switch (action) {
    case LocalDomainServiceAction::Setup: return "Setup";
    case LocalDomainServiceAction::ContinueSetup: return "ContinueSetup";
    case LocalDomainServiceAction::Retry: return "Retry";
    case LocalDomainServiceAction::Repair: return "Repair";
    case LocalDomainServiceAction::Remove: return "Remove";
  }
  return "Unknown";
}

// The platform answers with either a state or an error kind. The error is logged under `context`
// and thrown here, so callers that get past this call hold a real state.
LocalDomainSetupState setup_state_or_fail(const local_domain_listener::ListenerPlatform& platform,
                                          std::string_view context) {
  const auto setup = platform.setup_state();
  if (const auto* kind = std::get_if<ListenerErrorKind>(&setup)) {
    throw LocalDomainServiceFailure(local_domain_service_failure(context, *kind));
  }
  return std::get<LocalDomainSetupState>(setup);
}

// An empty result means success; a value is the kind of error the platform met.
std::optional<ListenerErrorKind> carry_out(const local_domain_listener::ListenerPlatform& platform,
                                           LocalDomainServiceAction action) {
  switch (action) {
    case LocalDomainServiceAction::Setup: return platform.setup_service();
    case LocalDomainServiceAction::ContinueSetup: return platform.continue_service_setup();
    case LocalDomainServiceAction::Repair: return platform.repair_service();
    case LocalDomainServiceAction::Remove: return platform.remove_service();
    // Retry asks nothing of the platform. Its whole effect is the proxy start that the caller
    // makes afterwards.
    case LocalDomainServiceAction::Retry: return std::nullopt;
  }
  return std::nullopt;
}

// Calls and awaits `op` inside the try block, so a service failure thrown at any depth below
// becomes a rejection. Exceptions of other types pass through unchanged.
template <class Op>
asio::awaitable<std::string> service_reply(Op op) {
  std::optional<ld::LocalDomainServiceErrorCode> failed;
  try {
    const ld::LocalDomainServiceStatus status = co_await op();
    co_return json::to_text(status);
  } catch (const LocalDomainServiceFailure& e) {
    failed = e.code();
  }
  // Reached only after the handler above has run, because success leaves through co_return;
  // `failed` therefore holds a value here.
  throw CommandRejection(json::to_text(ld::LocalDomainServiceError{*failed}));
}

}  // namespace

// Depends on its arguments alone, and the order of the result is part of it. Example: Ready, Idle,
// ready records and AuthenticationFailed give Repair and Remove with a managed service, but only
// Retry without one.
std::vector<LocalDomainServiceAction> local_domain_service_actions(
    LocalDomainSetupState setup, LocalDomainRuntimeState runtime, bool has_ready_records,
    std::optional<ld::LocalDomainRuntimeDiagnostic> diagnostic, bool has_managed_service) {
  using Action = LocalDomainServiceAction;
  // Retry needs a ready record to serve and a proxy that is not already at work: Listening,
  // Starting and TargetUnavailable rule it out.
  const bool retry = has_ready_records && (runtime == LocalDomainRuntimeState::Idle ||
                                           runtime == LocalDomainRuntimeState::PortConflict ||
                                           runtime == LocalDomainRuntimeState::RuntimeError);
  const bool managed = has_managed_service;
  std::vector<Action> actions;
  switch (setup) {
    case LocalDomainSetupState::NotRequired:
      if (retry) actions.push_back(Action::Retry);
      break;
    case LocalDomainSetupState::Required:
      if (managed) actions.push_back(Action::Setup);
      break;
    case LocalDomainSetupState::AwaitingApproval:
      if (managed) actions = {Action::ContinueSetup, Action::Remove};
      break;
    case LocalDomainSetupState::Ready: {
      using D = ld::LocalDomainRuntimeDiagnostic;
      const bool broken = diagnostic && (*diagnostic == D::PlatformServiceUnavailable ||
                                         *diagnostic == D::PlatformServiceOutdated ||
                                         *diagnostic == D::AuthenticationFailed);
      // A managed service with one of these diagnostics has to be repaired first, so leaving the
      // switch here keeps Retry out of the list. Other diagnostics, such as AddressInUse, fall
      // through to the usual choices.
      if (managed && broken) {
        actions = {Action::Repair, Action::Remove};
        break;
      }
      if (retry) actions.push_back(Action::Retry);
      if (managed) actions.push_back(Action::Remove);
      break;
    }
    case LocalDomainSetupState::Outdated:
    case LocalDomainSetupState::Unavailable:
      if (managed) actions = {Action::Repair, Action::Remove};
      break;
    case LocalDomainSetupState::Unsupported:
      break;
  }
  return actions;
}

// Logs the failure and returns its code; throwing is left to the caller. The addition ties the
// order of the two enums together, so a kind inserted or moved in one needs the matching change in
// the other. For instance, AddressInUse has to land on PortConflict.
ld::LocalDomainServiceErrorCode local_domain_service_failure(std::string_view context, ListenerErrorKind kind) {
  local_domain_service_log()->warn("Local Domain service {} failed: {}", context,
                                   local_domain_listener::listener_error_text(kind));
  // Each kind maps to the code one place further down the code list.
  return static_cast<ld::LocalDomainServiceErrorCode>(static_cast<int>(kind) + 1);
}

// The caller passes in the section it holds and the setup state it has read, so this function
// never asks the platform for the setup state itself.
asio::awaitable<ld::LocalDomainServiceStatus> compute_local_domain_service_status(
    const local_domain_listener::ListenerPlatform& platform, LocalDomainSetupState setup,
    const state::LocalDomainGuard& section) {
  ld::LocalDomainServiceStatus status;
  {
    // Runtime and diagnostic are copied under one lock so that they describe the same moment. The
    // scope ends before the registry is awaited, which keeps the proxy mutex free meanwhile.
    auto guard = co_await section.proxy->state->mutex.lock();
    local_domain_proxy::ProxyState& proxy_state = section.proxy->state->value;
    // Has to come before the two reads, so that they see what reaping a finished proxy changes in
    // the state.
    co_await local_domain_proxy::reap_finished_proxy(proxy_state);
    status.runtime = proxy_state.runtime;
    status.diagnostic = proxy_state.diagnostic;
  }
  status.hasRecords = co_await section.registry->has_records();
  const bool ready = co_await section.registry->has_ready_records();
  status.actions =
      local_domain_service_actions(setup, status.runtime, ready, status.diagnostic, platform.has_managed_service());
  status.port = platform.port();
  status.setup = setup;
  co_return status;
}

asio::awaitable<ld::LocalDomainServiceStatus> local_domain_service_status_on(
    const local_domain_listener::ListenerPlatform& platform, const state::AppState& state) {
  const state::LocalDomainGuard section = co_await state::local_domain_state_read(state);
  const LocalDomainSetupState setup = setup_state_or_fail(platform, "status");
  co_return co_await compute_local_domain_service_status(platform, setup, section);
}

// Checks the action, runs it, starts the proxy if that is now possible and returns a fresh status.
// One section is kept from the check to the final status.
asio::awaitable<ld::LocalDomainServiceStatus> local_domain_service_action_on(
    const local_domain_listener::ListenerPlatform& platform, const state::AppState& state,
    LocalDomainServiceAction action) {
  const state::LocalDomainGuard section = co_await state::local_domain_state_read(state);
  const LocalDomainSetupState before = setup_state_or_fail(platform, "status before action");
  const ld::LocalDomainServiceStatus status = co_await compute_local_domain_service_status(platform, before, section);
  if (std::find(status.actions.begin(), status.actions.end(), action) == status.actions.end()) {
    local_domain_service_log()->warn("Local Domain service action {} is unavailable for the current state",
                                     capitalised_action_name(action));
    throw LocalDomainServiceFailure(ld::LocalDomainServiceErrorCode::ActionUnavailable);
  }
  // Stops the proxy before its service is removed. If the removal then fails, the error is thrown
  // with the proxy already shut down.
  if (action == LocalDomainServiceAction::Remove) co_await local_domain_proxy::shutdown_local_domain_proxy(*section.proxy);
  if (const auto failed = carry_out(platform, action)) {
    throw LocalDomainServiceFailure(local_domain_service_failure("action", *failed));
  }
  // The action may have moved the setup on, for example from AwaitingApproval to Ready, so the
  // earlier value no longer serves for the decision below or for the reply.
  const LocalDomainSetupState after = setup_state_or_fail(platform, "status after action");
  const bool may_listen = after == LocalDomainSetupState::NotRequired || after == LocalDomainSetupState::Ready;
  // Remove is excluded by name because the setup can still read Ready after it, and the proxy just
  // shut down would be started again. The registry is asked only when the first two conditions
  // hold.
  if (action != LocalDomainServiceAction::Remove && may_listen && co_await section.registry->has_ready_records()) {
    co_await local_domain_proxy::start_local_domain_proxy(*section.proxy, section.registry);
  }
  // A start that meets a busy port is not a rejection: the command resolves, and the status shows
  // the port conflict.
  co_return co_await compute_local_domain_service_status(platform, after, section);
}

namespace local_domain_wrappers {

asio::awaitable<std::string> local_domain_service_get_status(const CommandContext& ctx, Invocation&) {
  // A platform of the command's own; it holds no state.
  auto platform =
      std::make_shared<local_domain_listener::SocketListenerPlatform>(local_domain_listener::local_domain_port_setting());
  // Capturing by reference works because this coroutine's frame stays alive, suspended, until
  // service_reply has finished.
  auto status = [&]() { return local_domain_service_status_on(*platform, ctx.state); };
  co_return co_await service_reply(status);
}

asio::awaitable<std::string> local_domain_service_perform_action(const CommandContext& ctx, Invocation& inv) {
  // Parsed outside service_reply, so a bad argument is refused with its own message rather than
  // with a service error code.
  const auto action = required_arg<LocalDomainServiceAction>(inv.args(), inv.name(), "action");
  auto platform =
      std::make_shared<local_domain_listener::SocketListenerPlatform>(local_domain_listener::local_domain_port_setting());
  auto perform = [&]() { return local_domain_service_action_on(*platform, ctx.state, action); };
  co_return co_await service_reply(perform);
}

}  // namespace local_domain_wrappers

}  // namespace tidewharf::gui::commands
