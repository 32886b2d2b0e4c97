#pragma once

// Registry credentials as the engine takes them, and the front-end's check
// of a registry login.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"
#include "ipc_types/image_transfer.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands {

// The engine's registry authentication (its X-Registry-Auth value) for the
// login: the credential decoded when it is strict Base64 of UTF-8 text,
// else as given.
std::string registry_auth_from_credentials(const ipc::RegistryCredentialParams& credentials);

// The probe image of a login check: the public registry's alpine for
// "dockerhub", else the address without its lower-case scheme and trailing
// "/", followed by "/test-connection-probe:latest".
std::string registry_probe_image(const std::string& url, const std::string& registry_type);

// GET /distribution/<image>/json, each "/"-separated piece of the image one
// path segment. Throws std::invalid_argument for an empty piece.
std::string distribution_target(std::string_view image);

struct RegistryConnectionTestResult {
  bool success = false;
  std::string message;
};

namespace registry_commands {
// {url, username, credential, registryType}: the engine asks the registry
// for the probe image with the login; 2xx and 404 count as accepted, 401 as
// refused, anything else "Connection failed: <why>". Rejects only when
// there is no engine handle.
boost::asio::awaitable<std::string> test_registry_connection(const CommandContext& ctx, Invocation& inv);
// {image}: the engine's distribution record (Descriptor, Platforms) for the
// reference, asked without credentials.
boost::asio::awaitable<std::string> inspect_registry_image(const CommandContext& ctx, Invocation& inv);
}  // namespace registry_commands

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

template <>
inline constexpr auto record<gui::commands::RegistryConnectionTestResult> =
    record_def<gui::commands::RegistryConnectionTestResult>(
        "RegistryConnectionTestResult", field("success", &gui::commands::RegistryConnectionTestResult::success),
        field("message", &gui::commands::RegistryConnectionTestResult::message));

// Compiled once, in registry.cpp.
#define TIDEWHARF_GUI_COMMANDS_REGISTRY_RECORDS(X) X(gui::commands::RegistryConnectionTestResult)
TIDEWHARF_GUI_COMMANDS_REGISTRY_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
