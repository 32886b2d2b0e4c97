#pragma once

// An exec in a running container, attached: created, started with the
// connection switched to a raw stream, resized and inspected.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "core/engine/client.hpp"
#include "core/engine/exec_bodies.hpp"

namespace tidewharf::core::engine {

class EngineRawStream;

// POST /containers/{container}/exec; gives the exec id. Throws EngineError
// (Api with the engine's status and message when it refused).
boost::asio::awaitable<std::string> create_exec(EngineClient& client, const std::string& container,
                                                const ExecCreateBody& body);

// POST /exec/{id}/start, not detached, asking for the switch of protocols
// ("Connection: Upgrade", "Upgrade: tcp"). Without a terminal in the start
// body the engine frames the output with eight-byte headers even for a TTY
// exec. Throws EngineError.
boost::asio::awaitable<EngineRawStream> start_exec_attached(EngineClient& client, const std::string& id);

// POST /exec/{id}/resize?h=rows&w=cols. Throws EngineError.
boost::asio::awaitable<void> resize_exec(EngineClient& client, const std::string& id, std::uint16_t cols,
                                         std::uint16_t rows);

// GET /exec/{id}/json: its ExitCode, none while the process runs. Throws
// EngineError.
boost::asio::awaitable<std::optional<std::int64_t>> exec_exit_code(EngineClient& client, const std::string& id);

}  // namespace tidewharf::core::engine
