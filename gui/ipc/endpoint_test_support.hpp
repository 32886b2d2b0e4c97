#pragma once

// The desktop program's local endpoint served in process for a test: a
// recording shell over a temporary data folder, the shared state with the
// test engine as its local connection, and the server on a thread of its
// own until the test stops it.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "gui/ipc/server.hpp"
#include "gui/ipc/wsl_operations.hpp"
#include "testing/async.hpp"
#include "testing/compose_docker.hpp"
#include "testing/http_exchange.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::ipc::test_support {

namespace asio = boost::asio;
using testing::HeaderList;
using testing::Reply;

class ServedEndpoint {
 public:
  explicit ServedEndpoint(std::shared_ptr<shell::AppHandle> app, state::AppState state = state::new_app_state(),
                          WslOperations wsl = desktop_wsl_operations())
      : state_(state), guard_(asio::make_work_guard(io_)) {
    thread_ = std::thread([this] { io_.run(); });
    handle_ = on_server_thread(start_ipc_server(std::move(app), std::move(state), std::move(wsl)));
  }
  ~ServedEndpoint() {
    if (handle_) {
      try {
        stop();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "the endpoint did not stop: " << e.what();
      }
    }
    guard_.reset();
    io_.stop();
    thread_.join();
  }
  ServedEndpoint(const ServedEndpoint&) = delete;
  ServedEndpoint& operator=(const ServedEndpoint&) = delete;

  // Runs stop_ipc_server; its error is rethrown here.
  void stop() {
    IpcServerHandle handle = std::move(*handle_);
    handle_.reset();
    on_server_thread(stop_ipc_server(std::move(handle)));
  }

  const IpcServerHandle& handle() const { return *handle_; }
  std::uint16_t port() const { return handle_->record.port; }
  const std::string& token() const { return handle_->record.token; }
  const state::AppState& state() const { return state_; }

  // A POST with the bearer token, declared as JSON unless the headers say
  // otherwise.
  Reply call(const std::string& target, std::string body, HeaderList headers = {}) const {
    return testing::exchange(port(), boost::beast::http::verb::post, target, with_defaults(std::move(headers)),
                             std::move(body));
  }
  testing::StreamedExchange stream(const std::string& target, std::string body, HeaderList headers = {}) const {
    return testing::StreamedExchange(port(), target, with_defaults(std::move(headers)), std::move(body));
  }

 private:
  HeaderList with_defaults(HeaderList headers) const {
    const auto has = [&](const char* name) {
      for (const auto& h : headers) {
        if (h.first == name) return true;
      }
      return false;
    };
    if (!has("Authorization")) headers.emplace_back("Authorization", "Bearer " + token());
    if (!has("Content-Type")) headers.emplace_back("Content-Type", "application/json");
    return headers;
  }

  template <class T>
  T on_server_thread(asio::awaitable<T> task) {
    std::promise<T> done;
    asio::co_spawn(io_, std::move(task), [&done](std::exception_ptr failure, T value) {
      if (failure) done.set_exception(failure);
      else done.set_value(std::move(value));
    });
    return done.get_future().get();
  }
  void on_server_thread(asio::awaitable<void> task) {
    std::promise<void> done;
    asio::co_spawn(io_, std::move(task), [&done](std::exception_ptr failure) {
      if (failure) done.set_exception(failure);
      else done.set_value();
    });
    done.get_future().get();
  }

  state::AppState state_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
  std::optional<IpcServerHandle> handle_;
};

using testing::eventually;

// The endpoint served over the test engine as the state's local
// connection; skipped where the engine is unavailable.
class EngineEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = testing::test_engine(&why_);
    if (!engine_) GTEST_SKIP() << "test engine unavailable: " << why_;
    testing::run_async(state::set_current_connection(
        app_state_, state::DockerClient::local("LOCALHOST", engine_->socket_path), "LOCALHOST"));
    endpoint_.emplace(std::make_shared<testing::RecordingAppHandle>(dir_.path(), std::nullopt), app_state_);
  }

  std::string why_;
  std::optional<testing::TestEngine> engine_;
  testing::TempDir dir_{"tw-ipc-endpoint"};
  state::AppState app_state_ = state::new_app_state();
  std::optional<ServedEndpoint> endpoint_;
};

}  // namespace tidewharf::gui::ipc::test_support
