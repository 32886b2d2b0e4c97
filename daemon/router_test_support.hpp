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
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::daemon::test_support {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using nlohmann::json;

struct Reply {
  unsigned status = 0;
  std::string allow;
  std::string content_type;
  std::string body;
  // Every header of the answer, in the order sent.
  std::vector<std::pair<std::string, std::string>> headers;
};

// One blocking HTTP/1.1 exchange.
inline Reply exchange(std::uint16_t port, http::verb method, const std::string& target,
                      std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {}) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), port});
  http::request<http::string_body> request(method, target, 11);
  request.set(http::field::host, "127.0.0.1");
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = std::move(body);
  request.prepare_payload();
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.skip(method == http::verb::head);
  parser.body_limit(64 * 1024 * 1024);
  http::read(socket, buffer, parser);
  auto& response = parser.get();
  Reply reply{response.result_int(), std::string(response[http::field::allow]),
              std::string(response[http::field::content_type]), response.body()};
  for (const auto& field : response) reply.headers.emplace_back(field.name_string(), field.value());
  return reply;
}

class DaemonRouter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    engine_ = ::tidewharf::testing::test_engine(&why);
    if (!engine_) GTEST_SKIP() << "test engine unavailable: " << why;
    write_local_engine_settings(dir_.path(), engine_->socket_path);
    const DaemonContext context(dir_.path(), "s3cret", "2026-01-01T00:00:00+00:00", shared_, nullptr);
    auto listener = bind_loopback_listener();
    port_ = listener.port();
    auto body = make_rpc_server_factory(daemon_rpc_serving())(std::move(listener), context);
    server_ = spawn_backend_server(io_.get_executor(), owner_.get_executor(), std::move(body));
    for (auto& t : threads_) t = std::thread([this] { io_.run(); });
  }
  void TearDown() override { stop_server(); }

  // Shuts the server down and waits until it has ended; true when it ended
  // cleanly.
  bool stop_server() {
    if (!server_ || stopped_) return true;
    stopped_ = true;
    server_->shutdown();
    // The completion is announced on the owner's executor: wait there.
    std::optional<ServerCompletion> completion;
    asio::co_spawn(
        owner_,
        [](BackendServer& s) -> asio::awaitable<ServerCompletion> {
          ServerCompletion c = co_await s.completion();
          co_return c;
        }(*server_),
        [&](std::exception_ptr, ServerCompletion c) { completion = c; });
    owner_.run();
    for (auto& t : threads_) t.join();
    const bool clean = completion && !completion->task_failure && !completion->server_error;
    EXPECT_TRUE(clean);
    return clean;
  }

  Reply call(const std::string& target, std::string body, std::vector<std::pair<std::string, std::string>> headers = {},
             std::string token = "s3cret") {
    headers.emplace_back("Authorization", "Bearer " + token);
    const bool typed =
        std::any_of(headers.begin(), headers.end(), [](const auto& h) { return h.first == "Content-Type"; });
    if (!typed) headers.emplace_back("Content-Type", "application/json");
    return exchange(port_, http::verb::post, target, std::move(headers), std::move(body));
  }

  // The core daemon client of this server.
  core::rpc::DaemonClient client() const {
    return core::rpc::DaemonClient({.port = port_, .token = "s3cret", .pid = static_cast<std::uint32_t>(::getpid())});
  }

  std::string unique(const std::string& what) { return "tw-router-" + what + "-" + std::to_string(::getpid()); }

  ::tidewharf::testing::TempDir dir_{"tw-router"};
  std::optional<::tidewharf::testing::TestEngine> engine_;
  std::shared_ptr<DaemonShared> shared_ = std::make_shared<DaemonShared>();
  asio::io_context io_;
  asio::io_context owner_;
  std::uint16_t port_ = 0;
  std::unique_ptr<BackendServer> server_;
  std::thread threads_[2];
  bool stopped_ = false;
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
