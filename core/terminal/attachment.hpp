#pragma once

// An exec attached for a terminal session, as the opening hands it over:
// its id, its attach connection (output out, standard input in) and the
// engine calls the session makes on it.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/container/log_frames.hpp"

namespace tidewharf::core::terminal {

class ExecConnection {
 public:
  virtual ~ExecConnection() = default;
  // The next output chunk with its stream mark, none once the engine has
  // closed the output. Throws std::exception (the engine client's failure).
  virtual boost::asio::awaitable<std::optional<container::LogOutput>> next_output() = 0;
  // Standard input; both throw std::exception on failure.
  virtual boost::asio::awaitable<void> write_input(std::string_view bytes) = 0;
  virtual boost::asio::awaitable<void> flush_input() = 0;
};

class ExecEngine {
 public:
  virtual ~ExecEngine() = default;
  // Both throw std::exception (the engine client's failure).
  virtual boost::asio::awaitable<void> resize(const std::string& exec_id, std::uint16_t cols, std::uint16_t rows) = 0;
  virtual boost::asio::awaitable<std::optional<std::int64_t>> exit_code(const std::string& exec_id) = 0;
};

struct TerminalExecAttachment {
  std::string exec_id;
  std::shared_ptr<ExecConnection> connection;
  std::shared_ptr<ExecEngine> engine;
};

}  // namespace tidewharf::core::terminal
