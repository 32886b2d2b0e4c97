#pragma once

// The daemon's router served on a loopback port with the real dispatcher,
// and a blocking HTTP exchange with it, for the tests that call the daemon
// over HTTP.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "daemon/backend_server.hpp"
#include "daemon/context.hpp"
#include "daemon/rpc_server.hpp"
#include "testing/http_exchange.hpp"

namespace tidewharf::daemon::test_support {

namespace asio = boost::asio;
namespace http = boost::beast::http;

using testing::exchange;
using testing::Reply;

// A spawned daemon's methods as a test calls them: the port and token of
// its discovery record, confirmed calls expected to answer 200, the body
// read as JSON.
class DaemonCalls {
 public:
  explicit DaemonCalls(const nlohmann::json& discovery)
      : port_(discovery["port"].get<std::uint16_t>()), token_(discovery["token"].get<std::string>()) {}
  nlohmann::json operator()(const std::string& method, const nlohmann::json& params) const {
    auto reply = exchange(port_, http::verb::post, "/v1/call/" + method,
                          {{"Authorization", "Bearer " + token_}, {"Content-Type", "application/json"}},
                          nlohmann::json{{"params", params}, {"confirm", true}}.dump());
    EXPECT_EQ(reply.status, 200u) << method << " " << reply.body;
    return nlohmann::json::parse(reply.body);
  }

 private:
  std::uint16_t port_;
  std::string token_;
};

// The context of a daemon serving `data_dir` for a test.
inline DaemonContext test_daemon_context(const std::filesystem::path& data_dir) {
  return DaemonContext(data_dir, "token", "2026-01-01T00:00:00+00:00", std::make_shared<DaemonShared>(), nullptr);
}

// Makes the data folder's LOCALHOST the TCP engine at `url` (a loopback
// relay of the test engine, say).
inline void persist_local_tcp_engine(const std::filesystem::path& data_dir, const std::string& url) {
  std::ofstream(data_dir / "persist.json")
      << nlohmann::json{{"persist", {{"localConnectionType", "tcp"}, {"tcpAddress", url}}}}.dump();
}

// The daemon's RPC server over `context` until destroyed.
class ServedDaemon {
 public:
  explicit ServedDaemon(const DaemonContext& context) : token_(context.token()) {
    auto listener = bind_loopback_listener();
    port_ = listener.port();
    auto body = make_rpc_server_factory(daemon_rpc_serving())(std::move(listener), context);
    server_ = spawn_backend_server(io_.get_executor(), owner_.get_executor(), std::move(body));
    for (auto& t : threads_) t = std::thread([this] { io_.run(); });
  }
  ~ServedDaemon() { stop(); }

  // Shuts the server down and waits until it has ended; true when it ended
  // cleanly. Later calls only repeat the answer.
  bool stop() {
    if (stopped_) return clean_;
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
    clean_ = completion && !completion->task_failure && !completion->server_error;
    EXPECT_TRUE(clean_);
    return clean_;
  }
  ServedDaemon(const ServedDaemon&) = delete;
  ServedDaemon& operator=(const ServedDaemon&) = delete;

  std::uint16_t port() const { return port_; }

  // A POST with the bearer token, the context's unless another is given,
  // declared as JSON unless the headers declare it otherwise.
  Reply call(const std::string& target, std::string body, std::vector<std::pair<std::string, std::string>> headers = {},
             std::optional<std::string> token = std::nullopt) {
    headers.emplace_back("Authorization", "Bearer " + token.value_or(token_));
    const bool typed =
        std::any_of(headers.begin(), headers.end(), [](const auto& h) { return h.first == "Content-Type"; });
    if (!typed) headers.emplace_back("Content-Type", "application/json");
    return exchange(port_, http::verb::post, target, std::move(headers), std::move(body));
  }

 private:
  std::string token_;
  asio::io_context io_;
  asio::io_context owner_;
  std::uint16_t port_ = 0;
  std::unique_ptr<BackendServer> server_;
  std::thread threads_[2];
  bool stopped_ = false;
  bool clean_ = false;
};

// The text of an error answer in either shape: the plain {"error": text} or
// the typed {"error": {"code", "message"}} (a core error's).
inline std::string error_text(const nlohmann::json& answer) {
  const auto error = answer.find("error");
  if (error == answer.end()) return "";
  if (error->is_string()) return error->get<std::string>();
  return error->is_object() ? error->value("message", "") : "";
}

}  // namespace tidewharf::daemon::test_support
