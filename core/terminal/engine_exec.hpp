#pragma once

// A terminal's exec on a Docker-compatible engine: created with a TTY,
// started attached and sized, then handed to the session.

#include <boost/asio/awaitable.hpp>

#include <stdexcept>

#include "core/engine/client.hpp"
#include "core/engine/raw_stream.hpp"
#include "core/terminal/attachment.hpp"
#include "core/terminal/session_error.hpp"
#include "ipc_types/terminal.hpp"

namespace tidewharf::core::terminal {

// A failed opening, with its terminal error.
class TerminalOpenFailure : public std::runtime_error {
 public:
  explicit TerminalOpenFailure(TerminalSessionError error)
      : std::runtime_error(format_terminal_error(error)), error_(std::move(error)) {}
  const TerminalSessionError& error() const { return error_; }

 private:
  TerminalSessionError error_;
};

// The attach connection of a started exec: output split into its chunks,
// input written straight to the process.
std::shared_ptr<ExecConnection> engine_exec_connection(engine::EngineRawStream stream);

// Creates the exec (the one program `shell`, as `user` when given), starts
// it attached and resizes it to `cols` x `rows`. Throws TerminalOpenFailure:
// container_not_found with the engine's own message when the engine
// answered 404 to the creation, exec_create_failed for any other creation
// failure, exec_start_failed when the start or the resize failed (the
// attach connection is then dropped; the exec is left as it is).
boost::asio::awaitable<TerminalExecAttachment> open_engine_exec(engine::EngineClient client,
                                                                const ipc::OpenTerminalSessionParams& params);

}  // namespace tidewharf::core::terminal
