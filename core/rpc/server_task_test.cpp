#include "core/rpc/server_task.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/post.hpp>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/logging.hpp"
#include "testing/raw_connection.hpp"

namespace tidewharf::core::rpc {
namespace {

namespace asio = boost::asio;

// A fault inside the accept loop must not end serving quietly, as if the
// server had been stopped: it is logged and the server task ends with it.
TEST(ServerTask, AFaultInTheAcceptLoopIsLoggedAndEndsTheServerWithIt) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  const auto log = platform::module_logger("core.async");
  log->sinks().push_back(sink);

  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const auto port = acceptor.local_endpoint().port();
  auto router = build_backend_router({.state = {.token = "tok", .started_at = "2026-01-01T00:00:00+00:00"}});
  // Never stops by itself: only the fault can end the server.
  StopWait never = [&io]() -> asio::awaitable<void> {
    asio::steady_timer forever(io, asio::steady_timer::time_point::max());
    co_await forever.async_wait(asio::use_awaitable);
  };
  std::exception_ptr failure;
  bool ended = false;
  asio::co_spawn(io,
                 serve_router(acceptor.release(), router, never,
                              [] { throw std::runtime_error("connection bookkeeping failed"); }),
                 [&](std::exception_ptr e, boost::system::error_code) {
                   failure = e;
                   ended = true;
                 });
  std::thread client([port] {
    asio::io_context client_io;
    asio::ip::tcp::socket socket(client_io);
    boost::system::error_code ec;
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
  });
  io.run_for(std::chrono::seconds(30));
  client.join();

  ASSERT_TRUE(ended);
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "connection bookkeeping failed");
  }
  bool logged = false;
  for (const auto& line : sink->last_formatted()) {
    logged = logged || line.find("connection bookkeeping failed") != std::string::npos;
  }
  EXPECT_TRUE(logged);
  auto& sinks = log->sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

// A request the HTTP parser refuses is answered 400 with the reason as plain
// text before the connection closes.
TEST(ServerTask, MalformedRequestsGetAPlainTextReason) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const auto port = acceptor.local_endpoint().port();
  auto router = build_backend_router({.state = {.token = "tok", .started_at = "2026-01-01T00:00:00+00:00"}});
  asio::steady_timer stop(io, asio::steady_timer::time_point::max());
  StopWait stopped = [&stop]() -> asio::awaitable<void> {
    auto [ec] = co_await stop.async_wait(asio::as_tuple(asio::use_awaitable));
    (void)ec;
  };
  std::exception_ptr failure;
  asio::co_spawn(io, serve_router(acceptor.release(), router, stopped),
                 [&failure](std::exception_ptr e, boost::system::error_code) { failure = e; });
  std::thread server([&io] { io.run(); });

  std::string answer;
  {
    asio::io_context client_io;
    asio::ip::tcp::socket socket(client_io);
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), port});
    const std::string garbage = "GET /_ipc/ping HTTP/1.1\r\nHo st: x\r\n\r\n";
    asio::write(socket, asio::buffer(garbage));
    boost::system::error_code ec;
    std::array<char, 1024> buffer;
    for (std::size_t n; (n = socket.read_some(asio::buffer(buffer), ec)) > 0 || !ec;) answer.append(buffer.data(), n);
  }
  asio::post(io, [&stop] { stop.cancel(); });
  server.join();
  EXPECT_FALSE(failure);

  EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;
  EXPECT_NE(answer.find("Content-Type: text/plain"), std::string::npos) << answer;
  EXPECT_NE(answer.find("\r\n\r\nbad request: "), std::string::npos) << answer;
}

// A router serving the call route on a thread of its own, with a short head
// bound; its call handler answers the size of the body it was given.
class BoundServer {
 public:
  explicit BoundServer(std::chrono::milliseconds head_bound) : stop_(io_, asio::steady_timer::time_point::max()) {
    asio::ip::tcp::acceptor acceptor(io_, {asio::ip::make_address_v4("127.0.0.1"), 0});
    port_ = acceptor.local_endpoint().port();
    auto router = build_backend_router(
        {.state = {.token = "tok", .started_at = "2026-01-01T00:00:00+00:00"},
         .call = [](RpcCallRequest call) -> asio::awaitable<RpcDispatchOutcome> {
           co_return RpcDispatchOutcome::answer(nlohmann::json{{"size", call.body.size()}});
         }});
    StopWait stopped = [this]() -> asio::awaitable<void> {
      auto [ec] = co_await stop_.async_wait(asio::as_tuple(asio::use_awaitable));
      (void)ec;
    };
    asio::co_spawn(io_, serve_router(acceptor.release(), router, stopped, {}, head_bound),
                   [this](std::exception_ptr e, boost::system::error_code) { failure_ = e; });
    thread_ = std::thread([this] { io_.run(); });
  }
  ~BoundServer() {
    asio::post(io_, [this] { stop_.cancel(); });
    thread_.join();
    EXPECT_FALSE(failure_);
  }
  std::uint16_t port() const { return port_; }

 private:
  asio::io_context io_;
  asio::steady_timer stop_;
  std::uint16_t port_ = 0;
  std::exception_ptr failure_;
  std::thread thread_;
};

using testing::RawConnection;
constexpr auto whole_answer = &RawConnection::whole_answer;

constexpr std::string_view kLargeHead =
    "POST /v1/call/list_container HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
    "Content-Length: 2000000\r\n";

// A caller without the token is answered from the head: the 401 comes
// before a byte of the body is sent, so no such caller can make the server
// hold a body; the connection then closes.
TEST(ServerTask, AHeadWithoutTheTokenIsRefusedBeforeAnyBodyIsRead) {
  BoundServer server(std::chrono::milliseconds(400));
  const std::pair<const char*, std::string> refusals[] = {
      {"no token", ""},
      {"a wrong token", "Authorization: Bearer tok2\r\n"},
      {"the token in another scheme", "Authorization: bearer tok\r\n"},
  };
  for (const auto& [what, authorization] : refusals) {
    RawConnection client(server.port());
    client.send(std::string(kLargeHead) + authorization + "\r\n");
    const std::string answer = client.read(std::chrono::seconds(5), whole_answer);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 401 ")) << what << ": " << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << what << ": " << answer;
    client.read(std::chrono::seconds(5));
    EXPECT_TRUE(client.closed()) << what;
  }
  // A client that sends its body without waiting still reads the refusal,
  // not a reset connection.
  RawConnection eager(server.port());
  eager.send(std::string(kLargeHead) + "\r\n" + std::string(2000000, ' '));
  EXPECT_TRUE(eager.read(std::chrono::seconds(5), whole_answer).starts_with("HTTP/1.1 401 "));
}

// A connection whose head does not come whole within the bound is closed:
// a silent one, one that stopped halfway through its head, and an idle one
// after its answer.
TEST(ServerTask, AConnectionWithoutAHeadIsClosedAfterTheBound) {
  const auto bound = std::chrono::milliseconds(300);
  BoundServer server(bound);
  const std::pair<const char*, std::string> quiet[] = {
      {"silent", ""},
      {"half a head", "POST /v1/call/list_container HTTP/1.1\r\nHost: x\r\n"},
  };
  for (const auto& [what, sent] : quiet) {
    RawConnection client(server.port());
    const auto start = std::chrono::steady_clock::now();
    if (!sent.empty()) client.send(sent);
    EXPECT_EQ(client.read(std::chrono::seconds(10)), "") << what;
    EXPECT_TRUE(client.closed()) << what;
    EXPECT_GE(std::chrono::steady_clock::now() - start, bound) << what;
  }
  RawConnection idle(server.port());
  idle.send("GET /_ipc/ping HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer tok\r\n\r\n");
  EXPECT_TRUE(idle.read(std::chrono::seconds(5), whole_answer).starts_with("HTTP/1.1 200 "));
  EXPECT_EQ(idle.read(std::chrono::seconds(10)), "");
  EXPECT_TRUE(idle.closed());
}

// With the token, a call reads its body as before (whole, up to the limit,
// several requests on one connection); one that asks to be told to go on
// is told once its head has passed.
TEST(ServerTask, AuthorisedCallsReadTheirBodiesAsBefore) {
  BoundServer server(std::chrono::seconds(10));
  RawConnection client(server.port());
  const std::string head =
      "POST /v1/call/list_container HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Authorization: Bearer tok\r\n";
  const std::string large(2000000, ' ');
  client.send(head + "Content-Length: 2000000\r\n\r\n" + large);
  const std::string first = client.read(std::chrono::seconds(10), whole_answer);
  EXPECT_TRUE(first.starts_with("HTTP/1.1 200 ")) << first;
  EXPECT_TRUE(first.ends_with(R"({"size":2000000})")) << first;
  EXPECT_FALSE(client.closed());

  client.send(head + "Content-Length: 2\r\nExpect: 100-continue\r\n\r\n");
  const std::string go_on = client.read(std::chrono::seconds(5), [](const std::string& got) {
    return got.find("\r\n\r\n") != std::string::npos;
  });
  EXPECT_EQ(go_on, "HTTP/1.1 100 Continue\r\n\r\n");
  client.send("{}");
  const std::string second = client.read(std::chrono::seconds(5), whole_answer);
  EXPECT_TRUE(second.starts_with("HTTP/1.1 200 ")) << second;
  EXPECT_TRUE(second.ends_with(R"({"size":2})")) << second;

  client.send(head + "Content-Length: " + std::to_string(kRequestBodyLimit + 1) + "\r\n\r\n");
  const std::string too_large = client.read(std::chrono::seconds(5), whole_answer);
  EXPECT_TRUE(too_large.starts_with("HTTP/1.1 413 ")) << too_large;
  EXPECT_TRUE(too_large.ends_with("Failed to buffer the request body: length limit exceeded")) << too_large;
}

}  // namespace
}  // namespace tidewharf::core::rpc
