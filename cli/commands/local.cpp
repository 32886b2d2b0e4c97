/*
 * Builds and sends the schema GET, and reads or changes the sticky host in the settings file. Both
 * host commands answer through one helper, so their reports have the same shape.
 */
#include "cli/commands/local.hpp"

#include "cli/client.hpp"
#include "cli/commands/helpers.hpp"
#include "cli/settings_file.hpp"

namespace tidewharf::cli::commands {

namespace {

nlohmann::json host_report(const std::string& id, HostSource source) {
  return {{"hostId", id}, {"source", std::string(host_source_label(source))}};
}

}  // namespace

std::string schema_request_path(const std::optional<std::string>& rpc, const std::optional<std::string>& format) {
  std::string path = "/v1/schema";
  if (rpc) path += "/" + percent_encode(*rpc);
  if (format) path += "?format=" + percent_encode(*format);
  return path;
}

nlohmann::json schema_path(const std::optional<std::string>& rpc, const std::optional<std::string>& format) {
  return daemon_get_json(schema_request_path(rpc, format));
}

nlohmann::json host_current() {
  const auto resolved = resolve_cli_host(std::nullopt);
  return host_report(resolved.id, resolved.source);
}

// Loads the whole config and changes one field, so the sticky cluster and namespaces are kept. If
// loading throws, nothing is saved.
void set_sticky_host(const std::string& host_id) {
  auto config = load_cli_config();
  config.sticky_host = host_id;
  save_cli_config(config);
}

// Saves before reporting, and states the source without resolving the host again.
nlohmann::json host_use(const std::string& host_id) {
  set_sticky_host(host_id);
  return host_report(host_id, HostSource::Sticky);
}

}  // namespace tidewharf::cli::commands
