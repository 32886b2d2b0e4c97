#pragma once

// The check every saved-host create and update passes before anything is
// written: required fields, the runtime preference and the SSH login.

#include <cstdint>
#include <optional>
#include <string>

#include "ipc_types/host.hpp"

namespace tidewharf::core::host_crud {

// The values a host row is written with; texts as given (never trimmed).
struct ValidatedHost {
  std::string label;
  std::string icon;
  std::string address;
  std::uint16_t port = 0;
  ipc::HostConnectionType connection_type = ipc::HostConnectionType::Ssh;
  std::string username;       // empty for TCP hosts
  std::string auth_type;      // "password" or "key"; "password" for TCP hosts
  std::string runtime_preference;
  std::optional<std::string> socket_path;
  std::optional<std::string> host_key_algorithm;
  std::optional<std::string> host_key_fingerprint;
  std::optional<std::string> credential;
};

// The validated host, or the message of the first failing check ("address
// is required", "invalid runtimePreference '<value>'", "username is required
// for SSH Hosts", "authType is required for SSH Hosts", and with
// `credential_required` "credential is required for SSH Hosts").
struct ValidationResult {
  std::optional<ValidatedHost> host;
  std::string message;
};
ValidationResult validate_host_input(ipc::HostFields fields, bool credential_required);

}  // namespace tidewharf::core::host_crud
