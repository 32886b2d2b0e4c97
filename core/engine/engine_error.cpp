#include "core/engine/engine_error.hpp"

namespace tidewharf::core::engine {

EngineError::EngineError(Kind kind, std::string text, unsigned status, std::string message,
                         std::error_code cause)
    : std::runtime_error(std::move(text)),
      kind_(kind),
      status_(status),
      message_(std::move(message)),
      cause_(cause) {}

EngineError EngineError::connect(std::string endpoint, std::error_code cause) {
  return {Kind::Connect, "cannot connect to the engine at " + endpoint + ": " + cause.message(), 0,
          cause.message(), cause};
}

EngineError EngineError::timeout(std::string endpoint) {
  return {Kind::Timeout, "the engine at " + endpoint + " did not answer in time", 0, "timed out", {}};
}

EngineError EngineError::transport(std::string endpoint, std::string detail) {
  return {Kind::Transport, "engine connection to " + endpoint + " failed: " + detail, 0, detail, {}};
}

// The texts the front-end shows for an engine's refusals.
EngineError EngineError::api(unsigned status, std::string message) {
  return {Kind::Api, "Docker responded with status code " + std::to_string(status) + ": " + message, status, message,
          {}};
}

EngineError EngineError::stream(std::string message) {
  return {Kind::Stream, "Docker stream error", 0, std::move(message), {}};
}

EngineError EngineError::retold(std::string text) const {
  return {kind_, std::move(text), status_, message_, cause_};
}

}  // namespace tidewharf::core::engine
