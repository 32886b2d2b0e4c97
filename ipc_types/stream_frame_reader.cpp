/*
 * Builds the two messages that end() throws when a body stops mid-line or without a closing frame.
 */
#include "ipc_types/stream_frame_reader.hpp"

namespace tidewharf::ipc {

std::string stream_truncated_text(std::size_t buffered_bytes) {
  return "daemon stream truncated mid-frame after " + std::to_string(buffered_bytes) + " bytes";
}

std::string stream_without_terminal_text() { return "daemon stream ended without a terminal frame"; }

}  // namespace tidewharf::ipc
