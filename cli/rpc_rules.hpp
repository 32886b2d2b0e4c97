#pragma once

// The rules of the unary call path that every caller shares: the table of
// callable RPC names, the destructive ones, the call body with its
// confirmation, and which calls carry the host header.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tidewharf::cli {

bool is_callable_rpc(std::string_view name);
bool is_destructive_rpc(std::string_view name);

// {"confirm": ..., "params": ...}: params without "_confirm"; confirm is the
// flag when true, else the boolean "_confirm" member (false otherwise).
nlohmann::json build_confirm_body(nlohmann::json params, bool confirm);

// unknown_rpc for a name outside the table, confirmation_required for a
// destructive name whose body's confirm is not true; else the body.
nlohmann::json prepare_call_request(std::string_view rpc, const nlohmann::json& params, bool confirm);

// The host id to send, or none for the host-independent calls.
std::optional<std::string> call_host_header(std::string_view rpc, const nlohmann::json& params,
                                            const std::string& host);

}  // namespace tidewharf::cli
