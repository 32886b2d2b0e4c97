/*
 * Builds the error payload that stream_frame uses for runs with core errors.
 */
#include "core/streaming/frames.hpp"

namespace tidewharf::core::streaming {

ipc::StreamFrameError stream_frame_error_from_core(const error::CoreApiError& e) {
  return {std::string(e.code()), e.what(), std::nullopt};
}

}  // namespace tidewharf::core::streaming
