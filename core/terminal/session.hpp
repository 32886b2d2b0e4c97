#pragma once

// One terminal session over an accepted WebSocket: the exec's output goes to
// the client as "stdout"/"stderr" messages, the client's "input", "resize"
// and "close" messages go to the exec, then the exit code and a close frame.
// A driver (the caller's task) writes every frame; an input pump reads the
// client's frames and an output pump the exec's output, both queueing
// events for the driver. The client is pinged at every heartbeat and
// dropped when nothing at all came from it for longer than the liveness
// timeout, which also bounds every send, stdin write and resize.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/terminal/attachment.hpp"
#include "core/terminal/session_error.hpp"
#include "core/websocket/frame_socket.hpp"

namespace tidewharf::core::terminal {

struct TerminalSessionConfig {
  std::size_t queue_capacity = 256;
  std::chrono::steady_clock::duration heartbeat_interval = std::chrono::seconds(15);
  std::chrono::steady_clock::duration liveness_timeout = std::chrono::seconds(30);
};

// The client's frame read as its message. Throws json::ReadError.
ipc::TerminalClientMessage read_terminal_client_message(std::string_view text);

// One output chunk as its message: standard error as "stderr", anything
// else "stdout", the bytes in standard base64.
ipc::TerminalServerMessage chunk_to_server_message(const container::LogOutput& chunk);

// Runs the session to its end; none on success, else the text form of the
// failure (format_terminal_error). Releases the socket and the attachment
// before it returns; the exec itself is left running.
boost::asio::awaitable<std::optional<std::string>> run_terminal_socket_session(
    std::shared_ptr<websocket::FrameSocket> socket, TerminalExecAttachment attachment,
    TerminalSessionConfig config = {});

}  // namespace tidewharf::core::terminal
