#include "core/terminal/engine_exec.hpp"

#include <deque>

#include "core/engine/engine_error.hpp"
#include "core/engine/exec_attach.hpp"
#include "core/engine/raw_stream.hpp"

namespace tidewharf::core::terminal {
namespace {

namespace asio = boost::asio;

// The output is read in pieces of up to this size: a busy terminal's output
// then takes few reads, and each read becomes one message.
constexpr std::size_t kReadBuffer = 64 * 1024;

class EngineExecConnection final : public ExecConnection {
 public:
  explicit EngineExecConnection(engine::EngineRawStream stream) : stream_(std::move(stream)) {}

  asio::awaitable<std::optional<container::LogOutput>> next_output() override {
    while (ready_.empty()) {
      if (ended_) co_return std::nullopt;
      const std::size_t n = co_await stream_.read_some(buffer_.data(), buffer_.size());
      std::vector<container::LogOutput> items =
          n == 0 ? splitter_.finish() : splitter_.feed(std::string_view(buffer_.data(), n));
      if (n == 0) ended_ = true;
      for (auto& item : items) ready_.push_back(std::move(item));
    }
    container::LogOutput item = std::move(ready_.front());
    ready_.pop_front();
    co_return item;
  }

  asio::awaitable<void> write_input(std::string_view bytes) override { co_await stream_.write(bytes); }
  // Every write goes straight to the socket: nothing is held back.
  asio::awaitable<void> flush_input() override { co_return; }

 private:
  engine::EngineRawStream stream_;
  container::OutputSplitter splitter_;
  std::array<char, kReadBuffer> buffer_{};
  std::deque<container::LogOutput> ready_;
  bool ended_ = false;
};

class EngineExecControl final : public ExecEngine {
 public:
  explicit EngineExecControl(engine::EngineClient client) : client_(std::move(client)) {}

  asio::awaitable<void> resize(const std::string& exec_id, std::uint16_t cols, std::uint16_t rows) override {
    co_await engine::resize_exec(client_, exec_id, cols, rows);
  }
  asio::awaitable<std::optional<std::int64_t>> exit_code(const std::string& exec_id) override {
    auto code = co_await engine::exec_exit_code(client_, exec_id);
    co_return code;
  }

 private:
  engine::EngineClient client_;
};

TerminalOpenFailure open_failure(TerminalErrorCode code, std::string message) {
  return TerminalOpenFailure(TerminalSessionError{code, std::move(message)});
}

}  // namespace

std::shared_ptr<ExecConnection> engine_exec_connection(engine::EngineRawStream stream) {
  return std::make_shared<EngineExecConnection>(std::move(stream));
}

asio::awaitable<TerminalExecAttachment> open_engine_exec(engine::EngineClient client,
                                                         const ipc::OpenTerminalSessionParams& params) {
  engine::ExecCreateBody body;
  body.cmd = {params.shell};
  body.user = params.user;
  std::string id;
  try {
    id = co_await engine::create_exec(client, params.containerId, body);
  } catch (const engine::EngineError& e) {
    if (e.kind() == engine::EngineError::Kind::Api && e.status() == 404) {
      throw open_failure(TerminalErrorCode::container_not_found, e.message());
    }
    throw open_failure(TerminalErrorCode::exec_create_failed, e.what());
  } catch (const std::invalid_argument& e) {
    // A container name the path encoder refuses ("", "..").
    throw open_failure(TerminalErrorCode::exec_create_failed, e.what());
  }
  std::optional<engine::EngineRawStream> stream;
  try {
    stream.emplace(co_await engine::start_exec_attached(client, id));
    co_await engine::resize_exec(client, id, params.cols, params.rows);
  } catch (const engine::EngineError& e) {
    throw open_failure(TerminalErrorCode::exec_start_failed, e.what());
  }
  auto control = std::make_shared<EngineExecControl>(client);
  co_return TerminalExecAttachment{.exec_id = std::move(id),
                                   .connection = engine_exec_connection(std::move(*stream)),
                                   .engine = std::move(control)};
}

}  // namespace tidewharf::core::terminal
