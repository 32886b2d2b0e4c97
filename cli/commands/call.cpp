/*
 * Sends one unary RPC and returns its JSON reply: the request body is prepared first, then the
 * host is resolved and made into a header, and both go into a single daemon call.
 */
#include "cli/commands/call.hpp"

#include "cli/cli_error.hpp"
#include "cli/client.hpp"
#include "cli/rpc_rules.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::cli::commands {

nlohmann::json call_with_params(const std::string& rpc, const nlohmann::json& params, bool confirm,
                                const std::optional<std::string>& host) {
  const auto body = prepare_call_request(rpc, params, confirm);
  const auto resolved = resolve_cli_host(host);
  const auto header = call_host_header(rpc, params, resolved.id);
  // The name is one of the table's, so it needs no escaping in the path.
  return daemon_get_json_for_host("/v1/call/" + rpc, body, header);
}

nlohmann::json run_call_subcommand(const std::string& rpc, const std::string& params_text, bool confirm,
                                   const std::optional<std::string>& host) {
  nlohmann::json params;
  try {
    // Text that does not parse leaves here as a CliError, before a host is resolved or a request
    // is sent.
    params = json::parse(params_text);
  } catch (const json::Error& e) {
    throw CliError::json(e.what());
  }
  return call_with_params(rpc, params, confirm, host);
}

}  // namespace tidewharf::cli::commands
