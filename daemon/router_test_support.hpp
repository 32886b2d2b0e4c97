#pragma once

// The daemon's router on a loopback port over the test engine, served in
// this process, and a blocking HTTP client for it. For the daemon's tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/rpc/daemon_client.hpp"
#include "core/rpc/daemon_frame_stream.hpp"
#include "daemon/backend_server.hpp"
#include "daemon/context.hpp"
#include "daemon/local_settings_test_support.hpp"
#include "daemon/rpc_server.hpp"
#include "daemon/served_daemon_test_support.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::daemon::test_support {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using nlohmann::json;

class DaemonRouter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    engine_ = ::tidewharf::testing::test_engine(&why);
    if (!engine_) GTEST_SKIP() << "test engine unavailable: " << why;
    write_local_engine_settings(dir_.path(), engine_->socket_path);
    served_.emplace(DaemonContext(dir_.path(), "s3cret", "2026-01-01T00:00:00+00:00", shared_, nullptr));
    port_ = served_->port();
  }
  void TearDown() override { served_.reset(); }

  // Shuts the server down and waits until it has ended; true when it ended
  // cleanly.
  bool stop_server() { return !served_ || served_->stop(); }

  Reply call(const std::string& target, std::string body, std::vector<std::pair<std::string, std::string>> headers = {},
             std::string token = "s3cret") {
    return served_->call(target, std::move(body), std::move(headers), std::move(token));
  }

  // The core daemon client of this server.
  core::rpc::DaemonClient client() const {
    return core::rpc::DaemonClient({.port = port_, .token = "s3cret", .pid = static_cast<std::uint32_t>(::getpid())});
  }

  std::string unique(const std::string& what) { return "tw-router-" + what + "-" + std::to_string(::getpid()); }

  ::tidewharf::testing::TempDir dir_{"tw-router"};
  std::optional<::tidewharf::testing::TestEngine> engine_;
  std::shared_ptr<DaemonShared> shared_ = std::make_shared<DaemonShared>();
  std::optional<ServedDaemon> served_;
  std::uint16_t port_ = 0;
};

inline bool wait_until(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Opens a stream and holds it open, unread, on a thread of its own until
// leave(), so that the test can look at the daemon meanwhile.
template <class T>
class OpenStream {
 public:
  OpenStream(core::rpc::DaemonClient daemon, std::string path, json body) {
    thread_ = std::thread([this, daemon, path, body] {
      try {
        ::tidewharf::testing::run_async([&]() -> asio::awaitable<void> {
          auto stream = co_await core::rpc::open_daemon_stream<T>(daemon, path, body, "LOCALHOST");
          opened_ = true;
          auto executor = co_await asio::this_coro::executor;
          asio::steady_timer poll(executor);
          // The client leaves when told to: dropping the stream closes the
          // connection.
          while (!leave_) {
            poll.expires_after(std::chrono::milliseconds(20));
            co_await poll.async_wait(asio::use_awaitable);
          }
        }());
      } catch (const std::exception& e) {
        ADD_FAILURE() << "stream " << path << ": " << e.what();
      }
    });
    wait_until([this] { return opened_.load(); });
  }
  ~OpenStream() { leave(); }
  void leave() {
    leave_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool opened() const { return opened_; }

 private:
  std::atomic<bool> opened_{false};
  std::atomic<bool> leave_{false};
  std::thread thread_;
};

}  // namespace tidewharf::daemon::test_support
