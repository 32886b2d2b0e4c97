#pragma once

// The commands answered without an RPC call: `schema` (a plain GET) and the
// sticky host commands.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tidewharf::cli::commands {

// GET "/v1/schema" or "/v1/schema/{rpc}", with "?format=" when given; the
// name and the format are percent-encoded into the URL.
std::string schema_request_path(const std::optional<std::string>& rpc, const std::optional<std::string>& format);
nlohmann::json schema_path(const std::optional<std::string>& rpc, const std::optional<std::string>& format);

// {"hostId", "source"}: the host commands would use (the --host flag aside).
nlohmann::json host_current();

// Stores the sticky host and reports it with the source "sticky".
void set_sticky_host(const std::string& host_id);
nlohmann::json host_use(const std::string& host_id);

}  // namespace tidewharf::cli::commands
