#pragma once

#include "core/engine/engine_error.hpp"

namespace tidewharf::core::error {

// A failure of the engine API client, kept whole so that callers can act on
// its kind and HTTP status while every error type shows its text unchanged.
using DockerError = engine::EngineError;

}  // namespace tidewharf::core::error
