#pragma once

// Local Domains from the front-end: the qualification of the local engine
// (published to the proxy as its target source), the creation flow, the
// list and delete commands, the Local Domain service's status and actions,
// and the start-up task with the one-time migration of legacy rows.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error/command_error.hpp"
#include "core/host_resolver/docker_client.hpp"
#include "core/host_resolver/local_settings.hpp"
#include "core/local_domain/error.hpp"
#include "core/local_domain/records.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/local_domain_listener/platform.hpp"
#include "gui/local_domain_proxy/proxy.hpp"
#include "gui/state/state_services.hpp"

namespace tidewharf::core::engine {
class EngineClient;
}

namespace tidewharf::gui::commands {

// The engine's version request may take this long before the local engine
// counts as not answering.
inline constexpr std::chrono::seconds kLocalEngineVerifyLimit{3};

// Whether the connection fits the local settings' connection type: "socket"
// and "wsl2" need the local host's own connection, "tcp" a loopback address.
bool client_matches_local_connection(const core::host_resolver::PersistedLocalSettings& settings,
                                     const core::host_resolver::DockerClient& client);

// Other with the rule's own text (the context is not added), Conflict for a
// taken name, Other "<context>: <database text>" for the database.
core::error::CommandError local_domain_command_error(std::string_view context,
                                                     const core::local_domain::LocalDomainError& error);

// Runs one repository step; its LocalDomainError becomes the CommandError
// of `local_domain_command_error` under `context`.
template <class F>
auto local_domain_step(std::string_view context, F&& op) {
  try {
    return op();
  } catch (const core::local_domain::LocalDomainError& e) {
    throw local_domain_command_error(context, e);
  }
}

// The proxy's target source: the engine as host "LOCALHOST", or none. Each
// swap is made under the slot's write lock.
boost::asio::awaitable<void> set_target_source(local_domain_proxy::LocalDomainProxy& proxy,
                                               std::shared_ptr<core::engine::EngineClient> engine);
boost::asio::awaitable<void> clear_target_source(local_domain_proxy::LocalDomainProxy& proxy);

// Qualifies the local engine and installs it as the proxy's target source;
// every failure empties the target source first. Throws CommandError.
boost::asio::awaitable<std::shared_ptr<core::engine::EngineClient>> resolve_local_docker_target(
    const std::shared_ptr<shell::AppHandle>& app, const state::AppState& state);

struct LocalDomainCreateRequest {
  std::string host_id;
  std::string container_name;
  std::string subdomain;
  std::uint16_t container_port = 0;
  std::string protocol;
};

// Throws CommandError.
boost::asio::awaitable<core::local_domain::LocalDomainRecord> create_local_domain_flow(
    const LocalDomainCreateRequest& request, const std::shared_ptr<shell::AppHandle>& app,
    const state::AppState& state);

// Finishes the rows still legacy_pending, then refreshes the registry and
// the proxy; nothing when there is nothing to do. Throws CommandError.
boost::asio::awaitable<void> migrate_legacy_local_domains(const std::shared_ptr<shell::AppHandle>& app,
                                                          const state::AppState& state);
// The start-up task: the migration, then the registry filled from the table
// and the proxy started. Never fails: its failures are warnings.
boost::asio::awaitable<void> local_domains_startup(std::shared_ptr<shell::AppHandle> app, state::AppState state);

// The actions offered, in order.
std::vector<core::local_domain::LocalDomainServiceAction> local_domain_service_actions(
    core::local_domain::LocalDomainSetupState setup, core::local_domain::LocalDomainRuntimeState runtime,
    bool has_ready_records, std::optional<core::local_domain::LocalDomainRuntimeDiagnostic> diagnostic,
    bool has_managed_service);
// Logs "Local Domain service <context> failed: <kind's text>" and answers the code.
core::local_domain::LocalDomainServiceErrorCode local_domain_service_failure(
    std::string_view context, local_domain_listener::ListenerErrorKind kind);
boost::asio::awaitable<core::local_domain::LocalDomainServiceStatus> compute_local_domain_service_status(
    const local_domain_listener::ListenerPlatform& platform, core::local_domain::LocalDomainSetupState setup,
    const state::LocalDomainGuard& section);

// The failure of a service command: the front-end is sent {"code": ...}.
class LocalDomainServiceFailure : public std::exception {
 public:
  explicit LocalDomainServiceFailure(core::local_domain::LocalDomainServiceErrorCode code) : code_(code) {}
  core::local_domain::LocalDomainServiceErrorCode code() const { return code_; }
  const char* what() const noexcept override { return "Local Domain service failure"; }

 private:
  core::local_domain::LocalDomainServiceErrorCode code_;
};

// The service commands over a platform of the caller's; throw
// LocalDomainServiceFailure.
boost::asio::awaitable<core::local_domain::LocalDomainServiceStatus> local_domain_service_status_on(
    const local_domain_listener::ListenerPlatform& platform, const state::AppState& state);
boost::asio::awaitable<core::local_domain::LocalDomainServiceStatus> local_domain_service_action_on(
    const local_domain_listener::ListenerPlatform& platform, const state::AppState& state,
    core::local_domain::LocalDomainServiceAction action);

namespace local_domain_wrappers {
// {hostId, containerName, subdomain, containerPort, protocol}: the record.
boost::asio::awaitable<std::string> create_local_domain(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> list_local_domains(const CommandContext& ctx, Invocation& inv);
// {hostId, containerName}
boost::asio::awaitable<std::string> list_container_local_domains(const CommandContext& ctx, Invocation& inv);
// {id}: null, also for an unknown id.
boost::asio::awaitable<std::string> delete_local_domain(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> local_domain_service_get_status(const CommandContext& ctx, Invocation& inv);
// {action}
boost::asio::awaitable<std::string> local_domain_service_perform_action(const CommandContext& ctx,
                                                                        Invocation& inv);
}  // namespace local_domain_wrappers

}  // namespace tidewharf::gui::commands
