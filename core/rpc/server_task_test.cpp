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
#include <stdexcept>
#include <thread>

#include "platform/logging.hpp"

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

}  // namespace
}  // namespace tidewharf::core::rpc
