/*
 * Turns raw host fields into a ValidatedHost by running the checks in a fixed order and stopping
 * at the first failure. Address and runtime preference are checked whatever the connection type; a
 * TCP host then returns early, and only the other hosts go on to the login checks.
 */
#include "core/host_crud/validate.hpp"

#include <utility>

#include "platform/unicode_space.hpp"

namespace tidewharf::core::host_crud {
namespace {

ValidationResult refuse(std::string message) { return {std::nullopt, std::move(message)}; }

}  // namespace

ValidationResult validate_host_input(ipc::HostFields fields, bool credential_required) {
  if (platform::trim_unicode_space(fields.address).empty()) return refuse("address is required");
  // An absent preference becomes "auto". A present but empty one is not replaced and is refused,
  // as is "Docker", because the comparison is exact.
  std::string preference = fields.runtime_preference.value_or("auto");
  if (preference != "auto" && preference != "docker" && preference != "podman") {
    return refuse("invalid runtimePreference '" + preference + "'");
  }
  // The strings moved here must not be read from fields again. Username and auth type stay behind
  // for the checks below, while the credential is tested through host.
  ValidatedHost host{.label = std::move(fields.label),
                     .icon = std::move(fields.icon),
                     .address = std::move(fields.address),
                     .port = fields.port,
                     .connection_type = fields.connection_type,
                     .runtime_preference = std::move(preference),
                     .socket_path = std::move(fields.socket_path),
                     .host_key_algorithm = std::move(fields.host_key_algorithm),
                     .host_key_fingerprint = std::move(fields.host_key_fingerprint),
                     .credential = std::move(fields.credential)};
  if (fields.connection_type == ipc::HostConnectionType::Tcp) {
    // A username supplied for a TCP host is dropped, not refused.
    host.auth_type = "password";
    return {std::move(host), {}};
  }
  if (!fields.username || platform::trim_unicode_space(*fields.username).empty()) {
    return refuse("username is required for SSH Hosts");
  }
  if (!fields.auth_type) return refuse("authType is required for SSH Hosts");
  // Without credential_required, a missing or empty credential passes and is handed on as it came.
  if (credential_required && (!host.credential || host.credential->empty())) {
    return refuse("credential is required for SSH Hosts");
  }
  host.username = std::move(*fields.username);
  host.auth_type = *fields.auth_type == ipc::HostAuthType::Key ? "key" : "password";
  return {std::move(host), {}};
}

}  // namespace tidewharf::core::host_crud
