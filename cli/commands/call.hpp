#pragma once

// The one unary call path: the raw `call` command and every typed command
// that sends a single RPC end here.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/record.hpp"

namespace tidewharf::cli::commands {

// The parameters as a JSON value, checked and posted to "/v1/call/{rpc}"
// with the resolved host (flag, TIDEWHARF_HOST, sticky host, "LOCALHOST").
nlohmann::json call_with_params(const std::string& rpc, const nlohmann::json& params, bool confirm,
                                const std::optional<std::string>& host);

// The `call` command: `params_text` must hold one JSON value (json_error).
nlohmann::json run_call_subcommand(const std::string& rpc, const std::string& params_text, bool confirm,
                                   const std::optional<std::string>& host);

// A typed command's call: the record written with sorted keys.
template <class Params>
nlohmann::json call_unary(const std::string& rpc, const Params& params, bool confirm,
                          const std::optional<std::string>& host) {
  return call_with_params(rpc, json::to_value(params), confirm, host);
}

}  // namespace tidewharf::cli::commands
