#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "json/value_or_text.hpp"

namespace tidewharf::core::rpc_families {

// Awaits a core handler and turns its core error into the call's error
// (an invalid parameter a bad request, every other kind a core error).
boost::asio::awaitable<nlohmann::json> with_core_errors_mapped(boost::asio::awaitable<nlohmann::json> operation);
boost::asio::awaitable<json::ValueOrText> with_core_errors_mapped(boost::asio::awaitable<json::ValueOrText> operation);

}  // namespace tidewharf::core::rpc_families
