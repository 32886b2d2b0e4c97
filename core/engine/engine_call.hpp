#pragma once

// The core operations' side of one engine request: the client's failures
// become the core's Docker error, names refused as path values become an
// invalid parameter, and replies are read into the engine's records.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/engine/client.hpp"
#include "core/engine/url.hpp"
#include "core/error/core_api_error.hpp"
#include "json/error.hpp"
#include "json/record.hpp"

namespace tidewharf::core::engine {

// call_json with every EngineError thrown as CoreApiError (Docker).
boost::asio::awaitable<nlohmann::json> docker_json(EngineClient& client, EngineRequest request);

// `base` followed by the encoded name or id, e.g. named_target("/volumes", n).
// A name the engine would resolve into another path ("..", "a//b") throws
// CoreApiError InvalidParam; no request is sent for it.
Target named_target(std::string base, std::string_view value);

// The failure of a reply that is JSON but not the record the engine defines.
error::CoreApiError reply_mismatch(const EngineClient& client, const json::Error& e);

// Reads an engine reply into its record T.
template <class T>
T read_reply(const EngineClient& client, const nlohmann::json& value) {
  try {
    return json::read_value<T>(value);
  } catch (const json::Error& e) {
    throw reply_mismatch(client, e);
  }
}

// The filter map the engine takes as its JSON-encoded "filters" value.
std::string filters_text(const std::map<std::string, std::vector<std::string>>& filters);

}  // namespace tidewharf::core::engine
