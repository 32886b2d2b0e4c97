#include "core/engine/engine_call.hpp"

#include <stdexcept>

#include "core/engine/engine_error.hpp"
#include "json/writer.hpp"

namespace tidewharf::core::engine {

boost::asio::awaitable<nlohmann::json> docker_json(EngineClient& client, EngineRequest request) {
  try {
    auto value = co_await client.call_json(std::move(request));
    co_return value;
  } catch (const EngineError& e) {
    throw error::CoreApiError(e);
  }
}

Target named_target(std::string base, std::string_view value) {
  try {
    Target target(std::move(base));
    target.segment(value);
    return target;
  } catch (const std::invalid_argument& e) {
    throw error::CoreApiError::invalid_param(e.what());
  }
}

error::CoreApiError reply_mismatch(const EngineClient& client, const json::Error& e) {
  return error::CoreApiError(EngineError::transport(
      client.endpoint().to_string(), std::string("the engine's answer does not fit its record: ") + e.what()));
}

std::string filters_text(const std::map<std::string, std::vector<std::string>>& filters) {
  nlohmann::json value = nlohmann::json::object();
  for (const auto& [name, values] : filters) value[name] = values;
  return json::write(value);
}

}  // namespace tidewharf::core::engine
