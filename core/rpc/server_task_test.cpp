#include "core/rpc/server_task.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/post.hpp>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "core/rpc/descriptor_budget.hpp"
#include "core/rpc/stream_exchange.hpp"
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
                              []() -> boost::system::error_code {
                                throw std::runtime_error("connection bookkeeping failed");
                              }),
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

// A router serving the call route on a thread of its own, with short
// bounds. Its call handler answers the size of the body it was given;
// "large" answers 32 MiB, "brief" answers after a moment and "slow" only
// after a minute, counting the calls it began and those cancelled. GET
// "/stream" streams "a", "b", "c" ("?endless": pieces without end).
class BoundServer {
 public:
  explicit BoundServer(ServerBounds bounds) : stop_(io_, asio::steady_timer::time_point::max()) {
    asio::ip::tcp::acceptor acceptor(io_, {asio::ip::make_address_v4("127.0.0.1"), 0});
    port_ = acceptor.local_endpoint().port();
    OwnRoute stream{.path = "/stream", .method = "GET", .handler = [](const HttpRequest& request) {
                      return streamed(request.target.ends_with("?endless"));
                    }};
    auto router = build_backend_router(
        {.state = {.token = "tok", .started_at = "2026-01-01T00:00:00+00:00"},
         .call = [this](RpcCallRequest call) { return answer(std::move(call)); },
         .own_routes = {std::move(stream)}});
    StopWait stopped = [this]() -> asio::awaitable<void> {
      auto [ec] = co_await stop_.async_wait(asio::as_tuple(asio::use_awaitable));
      (void)ec;
    };
    asio::co_spawn(io_, serve_router(acceptor.release(), router, stopped, {}, bounds),
                   [this](std::exception_ptr e, boost::system::error_code) {
                     failure_ = e;
                     ended_.set_value();
                   });
    thread_ = std::thread([this] { io_.run(); });
  }
  explicit BoundServer(std::chrono::milliseconds head_bound) : BoundServer(ServerBounds{.head = head_bound}) {}
  ~BoundServer() {
    stop();
    thread_.join();
    EXPECT_FALSE(failure_);
  }
  // Tells the server to stop, without waiting.
  void stop() {
    asio::post(io_, [this] { stop_.cancel(); });
  }
  // Whether the server has ended within `limit`.
  bool ended_within(std::chrono::milliseconds limit) {
    return ended_future_.wait_for(limit) == std::future_status::ready;
  }
  std::uint16_t port() const { return port_; }
  int begun() const { return begun_.load(); }
  int cancelled() const { return cancelled_.load(); }

 private:
  asio::awaitable<RpcDispatchOutcome> answer(RpcCallRequest call) {
    if (call.rpc == "large") co_return RpcDispatchOutcome::answer(nlohmann::json(std::string(32 << 20, 'x')));
    if (call.rpc == "slow" || call.rpc == "brief") {
      ++begun_;
      asio::steady_timer wait(co_await asio::this_coro::executor,
                              call.rpc == "slow" ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(200));
      auto [ec] = co_await wait.async_wait(asio::as_tuple(asio::use_awaitable));
      if (ec == asio::error::operation_aborted) ++cancelled_;
    }
    co_return RpcDispatchOutcome::answer(nlohmann::json{{"size", call.body.size()}});
  }

  static asio::awaitable<HttpResponse> streamed(bool endless) {
    auto left = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"c", "b", "a"});
    HttpResponse response{.status = 200};
    response.headers.push_back({"Content-Type", "text/plain"});
    response.stream = [left, endless]() -> asio::awaitable<std::optional<BodyChunk>> {
      if (endless) co_return BodyChunk(std::string(64 * 1024, 'x'));
      if (left->empty()) co_return std::nullopt;
      std::string next = left->back();
      left->pop_back();
      co_return BodyChunk(std::move(next));
    };
    co_return response;
  }

  asio::io_context io_;
  asio::steady_timer stop_;
  std::uint16_t port_ = 0;
  std::exception_ptr failure_;
  std::atomic<int> begun_{0};
  std::atomic<int> cancelled_{0};
  std::promise<void> ended_;
  std::shared_future<void> ended_future_ = ended_.get_future().share();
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

constexpr std::string_view kPing = "GET /_ipc/ping HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer tok\r\n\r\n";

// The number of answers in what a client read.
std::size_t answers_in(const std::string& got) {
  std::size_t count = 0;
  for (auto at = got.find("HTTP/1.1 "); at != std::string::npos; at = got.find("HTTP/1.1 ", at + 1)) ++count;
  return count;
}

// A caller that has not shown the token cannot keep a connection: every
// refusal (no route, no such method, no token) closes it, even when the
// client sends more refused requests after it without reading. Once a
// connection has shown the token, a refusal keeps it.
TEST(ServerTask, ARefusalClosesAConnectionThatHasNotShownTheToken) {
  BoundServer server(std::chrono::seconds(10));
  const std::pair<const char*, std::string> refused[] = {
      {"no route", "GET /nope HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"no such method", "POST /_ipc/ping HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"},
      {"no token", "GET /_ipc/ping HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a wrong token", "GET /_ipc/ping HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer tok2\r\n\r\n"},
  };
  for (const auto& [what, request] : refused) {
    RawConnection once(server.port());
    once.send(request);
    const std::string answer = once.read(std::chrono::seconds(5));
    EXPECT_TRUE(once.closed()) << what << ": " << answer;
    EXPECT_EQ(answers_in(answer), 1u) << what << ": " << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << what << ": " << answer;

    RawConnection pipelined(server.port());
    std::string many;
    for (int i = 0; i < 50; ++i) many += request;
    pipelined.send(many);
    const std::string answers = pipelined.read(std::chrono::seconds(5));
    EXPECT_TRUE(pipelined.closed()) << what;
    EXPECT_EQ(answers_in(answers), 1u) << what << ": " << answers;
  }

  RawConnection shown(server.port());
  shown.send(kPing);
  EXPECT_TRUE(shown.read(std::chrono::seconds(5), whole_answer).starts_with("HTTP/1.1 200 "));
  shown.send("GET /nope HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(shown.read(std::chrono::seconds(5), whole_answer).starts_with("HTTP/1.1 404 "));
  shown.send(kPing);
  EXPECT_TRUE(shown.read(std::chrono::seconds(5), whole_answer).starts_with("HTTP/1.1 200 "));
  EXPECT_FALSE(shown.closed());
}

// However many connections without the token are open, a caller with it
// gets in: past the limit each new connection closes the oldest that has
// not been authorised, and the authorised ones are never among them.
TEST(ServerTask, ConnectionsWithoutTheTokenNeverKeepOutACallerWithIt) {
  BoundServer server(ServerBounds{.head = std::chrono::seconds(30), .pending_connections = 8});
  RawConnection early(server.port());
  early.send(kPing);
  ASSERT_TRUE(early.read(std::chrono::seconds(5), whole_answer).starts_with("HTTP/1.1 200 "));

  std::vector<std::unique_ptr<RawConnection>> strangers;
  for (int i = 0; i < 40; ++i) {
    strangers.push_back(std::make_unique<RawConnection>(server.port()));
    // Half of them send half a head, the others nothing.
    if (i % 2 == 0) strangers.back()->send("POST /v1/call/list_container HTTP/1.1\r\nHost: x\r\n");
  }
  RawConnection late(server.port());
  late.send(kPing);
  EXPECT_TRUE(late.read(std::chrono::seconds(10), whole_answer).starts_with("HTTP/1.1 200 "));

  // The oldest strangers were closed; at most the limit is left open.
  EXPECT_GE(testing::closed_of(strangers, 8, std::chrono::seconds(5)), strangers.size() - 8);
  early.send(kPing);
  EXPECT_TRUE(early.read(std::chrono::seconds(5), whole_answer).starts_with("HTTP/1.1 200 "));
}

// An answer the client does not read is given the bound: after it the
// connection closes instead of waiting for the client, a plain answer and
// each piece of a streamed one alike.
TEST(ServerTask, AnAnswerTheClientDoesNotReadClosesItsConnectionAfterTheBound) {
  BoundServer server(std::chrono::milliseconds(500));
  const std::pair<const char*, std::string> unread[] = {
      {"plain", "POST /v1/call/large HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer tok\r\nContent-Type: "
                "application/json\r\nContent-Length: 2\r\n\r\n{}"},
      {"streamed", "GET /stream?endless HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer tok\r\n\r\n"},
  };
  for (const auto& [what, request] : unread) {
    RawConnection client(server.port());
    client.send(request);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // What was under way is all there is: the connection then ends short
    // of the 32 MiB answer, or of the endless stream.
    std::string got = client.read(std::chrono::seconds(20));
    EXPECT_TRUE(client.closed()) << what;
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 ")) << what;
    EXPECT_LT(got.size(), std::size_t{32} << 20) << what;
  }
}

// A request whose framing the server cannot be sure of is answered 400 and
// its connection closed, whether it holds the token or not: its body is
// never taken for a request of its own.
TEST(ServerTask, ARequestOfUnsureFramingIsRefusedAndItsConnectionClosed) {
  BoundServer server(std::chrono::seconds(10));
  const std::string smuggled(kPing);
  struct Framing {
    const char* what;
    std::string headers;
    // The reason after "bad request: ": the parser refuses some itself.
    const char* reason;
  };
  const Framing framings[] = {
      {"gzip", "Transfer-Encoding: gzip\r\n", "conflicting message framing"},
      {"identity", "Transfer-Encoding: identity\r\n", "conflicting message framing"},
      {"chunked, gzip", "Transfer-Encoding: chunked, gzip\r\n", "conflicting message framing"},
      {"chunked then gzip", "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", "bad Transfer-Encoding"},
      {"chunked and a length",
       "Transfer-Encoding: chunked\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n",
       "bad Content-Length"},
  };
  for (const auto& [what, framing, reason] : framings) {
    for (const std::string authorization : {"", "Authorization: Bearer tok\r\n"}) {
      RawConnection client(server.port());
      client.send("POST /v1/call/list_container HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
                  authorization + framing + "\r\n" + smuggled);
      const std::string answer = client.read(std::chrono::seconds(5));
      EXPECT_TRUE(client.closed()) << what;
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 ")) << what << ": " << answer;
      EXPECT_TRUE(answer.ends_with("\r\n\r\nbad request: " + std::string(reason))) << what << ": " << answer;
      EXPECT_EQ(answers_in(answer), 1u) << what << ": " << answer;
    }
  }
  // A request ending in chunked is read as before.
  RawConnection chunked(server.port());
  chunked.send(
      "POST /v1/call/list_container HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: "
      "Bearer tok\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n");
  EXPECT_TRUE(chunked.read(std::chrono::seconds(5), whole_answer).ends_with(R"({"size":2})"));
}

// A streamed answer is chunked for a client of HTTP/1.1; one of HTTP/1.0
// cannot read chunks and gets the body as it is, ended by the close.
TEST(ServerTask, AStreamedAnswerToHttp10IsSentUnframedAndClosed) {
  BoundServer server(std::chrono::seconds(10));
  RawConnection old(server.port());
  old.send("GET /stream HTTP/1.0\r\nAuthorization: Bearer tok\r\n\r\n");
  const std::string unframed = old.read(std::chrono::seconds(5));
  EXPECT_TRUE(old.closed());
  EXPECT_TRUE(unframed.starts_with("HTTP/1.0 200 ")) << unframed;
  EXPECT_EQ(unframed.find("chunked"), std::string::npos) << unframed;
  EXPECT_TRUE(unframed.ends_with("\r\n\r\nabc")) << unframed;

  RawConnection current(server.port());
  current.send("GET /stream HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer tok\r\n\r\n");
  const std::string chunked = current.read(std::chrono::seconds(5));
  EXPECT_NE(chunked.find("Transfer-Encoding: chunked"), std::string::npos) << chunked;
  EXPECT_TRUE(chunked.ends_with("\r\n\r\n1\r\na\r\n1\r\nb\r\n1\r\nc\r\n0\r\n\r\n")) << chunked;
}

// An authorised request whose body stops coming is closed after the bound,
// its call never run.
TEST(ServerTask, ABodyThatDoesNotArriveClosesItsConnectionAfterTheBound) {
  const auto bound = std::chrono::milliseconds(300);
  BoundServer server(bound);
  RawConnection client(server.port());
  const auto start = std::chrono::steady_clock::now();
  client.send(
      "POST /v1/call/slow HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: Bearer tok\r\n"
      "Content-Length: 10\r\n\r\n{\"a\"");
  EXPECT_EQ(client.read(std::chrono::seconds(10)), "");
  EXPECT_TRUE(client.closed());
  EXPECT_GE(std::chrono::steady_clock::now() - start, bound);
  EXPECT_EQ(server.begun(), 0);
}

// A call whose client goes away (closes its end, or resets the connection)
// is abandoned: cancelled where it waits. Requests a client sends while
// its call runs are kept and answered in turn.
TEST(ServerTask, ACallWhoseClientGoesAwayIsCancelled) {
  BoundServer server(std::chrono::seconds(10));
  const std::string slow =
      "POST /v1/call/slow HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: Bearer tok\r\n"
      "Content-Length: 2\r\n\r\n{}";
  const std::pair<const char*, void (RawConnection::*)()> departures[] = {
      {"closed", &RawConnection::close},
      {"reset", &RawConnection::reset},
  };
  int expected = 0;
  for (const auto& [what, leave] : departures) {
    RawConnection client(server.port());
    client.send(slow);
    ++expected;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.begun() < expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(server.begun(), expected) << what;
    (client.*leave)();
    while (server.cancelled() < expected && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server.cancelled(), expected) << what;
  }

  RawConnection pipelined(server.port());
  const std::string brief =
      "POST /v1/call/brief HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: Bearer tok\r\n"
      "Content-Length: 3\r\n\r\n{ }";
  pipelined.send(brief + std::string(kPing) + brief);
  const std::string answers = pipelined.read(std::chrono::seconds(10), [](const std::string& got) {
    return got.ends_with(R"({"size":3})") && answers_in(got) == 3;
  });
  EXPECT_EQ(answers_in(answers), 3u) << answers;
  const auto ping = answers.find("\"pid\"");
  EXPECT_LT(answers.find(R"({"size":3})"), ping) << answers;
  EXPECT_NE(ping, std::string::npos) << answers;
  EXPECT_FALSE(pipelined.closed());
  EXPECT_EQ(server.cancelled(), expected);
}

// A stop lets a call in progress finish within its grace; one still
// running after it is abandoned (cancelled where it waits, its connection
// closed), so a call that would never end cannot hold the server's end.
TEST(ServerTask, AStopLetsCallsFinishWithinItsGraceAndThenAbandonsThem) {
  BoundServer server(ServerBounds{.head = std::chrono::seconds(10), .stop_grace = std::chrono::seconds(1)});
  auto call = [](const char* rpc) {
    return "POST /v1/call/" + std::string(rpc) +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: Bearer tok\r\n"
           "Content-Length: 2\r\n\r\n{}";
  };
  RawConnection brief(server.port());
  RawConnection slow(server.port());
  brief.send(call("brief"));
  slow.send(call("slow"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server.begun() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(server.begun(), 2);
  server.stop();
  // The slow call would take a minute: the server ends long before.
  EXPECT_TRUE(server.ended_within(std::chrono::seconds(20)));
  EXPECT_EQ(server.cancelled(), 1);
  const std::string answered = brief.read(std::chrono::seconds(10), whole_answer);
  EXPECT_EQ(answered.rfind("HTTP/1.1 200 ", 0), 0u) << answered;
  EXPECT_TRUE(answered.ends_with(R"({"size":2})")) << answered;
  EXPECT_EQ(slow.read(std::chrono::seconds(10), whole_answer), "");
  EXPECT_TRUE(slow.closed());
}

// The stream server on a thread of its own, with the bounds given and the
// descriptor budget given (none by default). Its handler answers by the
// target: "/ok" at once, keeping the connection; "/slow" with three bytes
// further apart than a short head bound; "/hold" with a head and "he",
// then, once the client has sent a byte, "ld", and closes; "/upgrade" with
// a 101, after which it takes the socket over and echoes what comes until
// the client closes, then returns; "/handover" with a 101 and returns at
// once, the socket and its lease handed to a task that echoes until the
// client closes; "/keep" keeps the connection's lease (in kept_leases())
// and closes it; "/fault" by throwing. An accept can be made to fail.
class StreamServer {
 public:
  static constexpr std::chrono::milliseconds kSlowGap{600};

  // The leases "/keep" took, until the test drops them.
  static std::vector<DescriptorLease>& kept_leases() {
    static std::vector<DescriptorLease> kept;
    return kept;
  }

  explicit StreamServer(ServerBounds bounds, std::shared_ptr<DescriptorBudget> budget = {})
      : stop_(io_, asio::steady_timer::time_point::max()) {
    asio::ip::tcp::acceptor acceptor(io_, {asio::ip::make_address_v4("127.0.0.1"), 0});
    port_ = acceptor.local_endpoint().port();
    auto handler = std::make_shared<const StreamHandler>(&StreamServer::handle);
    StopWait stopped = [this]() -> asio::awaitable<void> {
      auto [ec] = co_await stop_.async_wait(asio::as_tuple(asio::use_awaitable));
      (void)ec;
    };
    AcceptObserver on_accept = [this] {
      std::lock_guard lock(mutex_);
      return std::exchange(next_accept_error_, boost::system::error_code{});
    };
    asio::co_spawn(io_, serve_stream_handler(acceptor.release(), handler, stopped, on_accept, bounds, {}, budget),
                   [this](std::exception_ptr e, boost::system::error_code ec) {
                     failure_ = e;
                     ended_with_ = ec;
                   });
    thread_ = std::thread([this] { io_.run(); });
  }
  ~StreamServer() {
    asio::post(io_, [this] { stop_.cancel(); });
    thread_.join();
    EXPECT_FALSE(failure_);
    EXPECT_FALSE(ended_with_) << ended_with_.message();
  }
  std::uint16_t port() const { return port_; }
  // The next accept fails with `ec` as if the system had said so.
  void fail_next_accept(boost::system::error_code ec) {
    std::lock_guard lock(mutex_);
    next_accept_error_ = ec;
  }

 private:
  static asio::awaitable<void> send(asio::ip::tcp::socket& socket, std::string_view text) {
    auto written = asio::async_write(socket, asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    auto [ec, n] = co_await std::move(written);
    if (ec) throw boost::system::system_error(ec);
  }

  static asio::awaitable<void> echo(asio::ip::tcp::socket& socket) {
    std::array<char, 4096> buffer;
    while (true) {
      auto read = socket.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
      auto [ec, n] = co_await std::move(read);
      if (ec) co_return;
      co_await send(socket, std::string_view(buffer.data(), n));
    }
  }

  static asio::awaitable<void> echo_owned(asio::ip::tcp::socket socket, DescriptorLease lease) {
    co_await echo(socket);
    boost::system::error_code ignored;
    socket.close(ignored);
    lease.release();
  }

  static asio::awaitable<StreamEnd> handle(StreamExchange& exchange) {
    if (exchange.head.target == "/hold") {
      co_await send(exchange.socket, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nhe");
      std::array<char, 1> byte;
      auto read = exchange.socket.async_read_some(asio::buffer(byte), asio::as_tuple(asio::use_awaitable));
      auto [ec, n] = co_await std::move(read);
      if (ec) co_return StreamEnd::Close;
      co_await send(exchange.socket, "ld");
      co_return StreamEnd::Close;
    }
    if (exchange.head.target == "/handover") {
      co_await send(exchange.socket,
                    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: echo\r\nConnection: Upgrade\r\n\r\n");
      auto executor = exchange.socket.get_executor();
      asio::co_spawn(executor, echo_owned(std::move(exchange.socket), std::move(exchange.lease)), asio::detached);
      co_return StreamEnd::TakenOver;
    }
    if (exchange.head.target == "/keep") {
      kept_leases().push_back(std::move(exchange.lease));
      co_return StreamEnd::Close;
    }
    if (exchange.head.target == "/upgrade") {
      co_await send(exchange.socket, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: echo\r\nConnection: Upgrade\r\n\r\n");
      asio::ip::tcp::socket taken(std::move(exchange.socket));
      co_await echo(taken);
      co_return StreamEnd::TakenOver;
    }
    if (exchange.head.target == "/fault") throw std::runtime_error("the handler failed");
    if (exchange.head.target == "/slow") {
      co_await send(exchange.socket, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n");
      for (const char* piece : {"a", "b", "c"}) {
        asio::steady_timer gap(exchange.socket.get_executor(), kSlowGap);
        auto waited = gap.async_wait(asio::as_tuple(asio::use_awaitable));
        co_await std::move(waited);
        co_await send(exchange.socket, piece);
      }
      co_return StreamEnd::KeepAlive;
    }
    co_await send(exchange.socket, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    co_return exchange.keep_alive ? StreamEnd::KeepAlive : StreamEnd::Close;
  }

  asio::io_context io_;
  asio::steady_timer stop_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  boost::system::error_code next_accept_error_;
  std::exception_ptr failure_;
  boost::system::error_code ended_with_;
  std::thread thread_;
};

constexpr std::string_view kStreamRequest = "GET /ok HTTP/1.1\r\nHost: x\r\n\r\n";

// Sends `text` a byte at a time, `gap` apart, until it is all sent or the
// server closes the connection; gives back what came meanwhile.
std::string trickle(RawConnection& client, std::string_view text, std::chrono::milliseconds gap) {
  std::string got;
  for (std::size_t i = 0; i < text.size() && !client.closed(); ++i) {
    client.send(text.substr(i, 1));
    got += client.read(gap);
  }
  return got;
}

// Each head must come whole within the bound, the first as each next one
// on a kept-alive connection: a client that sends nothing is closed after
// it, and so is one that sends a byte of its head well within it each time
// but the whole head in far more.
TEST(ServerTask, AStreamConnectionWhoseHeadTakesLongerThanTheBoundIsClosed) {
  const auto bound = std::chrono::milliseconds(400);
  StreamServer server(ServerBounds{.head = bound});
  const std::string head = "GET /ok HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(30, 'x') + "\r\n\r\n";
  struct Case {
    const char* what;
    bool after_an_exchange;
    bool trickled;
  };
  for (const auto& [what, after_an_exchange, trickled] : {Case{"silent", false, false}, Case{"trickled", false, true},
                                                            Case{"silent after an exchange", true, false},
                                                            Case{"trickled after an exchange", true, true}}) {
    RawConnection client(server.port());
    if (after_an_exchange) {
      client.send(kStreamRequest);
      ASSERT_EQ(client.read(std::chrono::seconds(5), whole_answer), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
          << what;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string got = trickled ? trickle(client, head, std::chrono::milliseconds(150)) : "";
    if (!client.closed()) got += client.read(std::chrono::seconds(10));
    EXPECT_TRUE(client.closed()) << what;
    EXPECT_EQ(got, "") << what;
    // The server's wait starts a moment before the client's clock.
    EXPECT_GE(std::chrono::steady_clock::now() - start, bound - std::chrono::milliseconds(50)) << what;
  }
}

// Past the cap on connections waiting for a head, a new one closes the
// oldest of them (one idle after an exchange among them), so a caller with
// a request always gets in. An exchange under way waits for no head: a
// slow answer and a connection taken over outlive the bound and the cap.
TEST(ServerTask, StreamConnectionsWaitingForAHeadNeverKeepOutARequestNorCutAnExchange) {
  struct Pressure {
    const char* what;
    ServerBounds bounds;
    std::size_t strangers;
  };
  const Pressure pressures[] = {
      {"past the bound", {.head = std::chrono::milliseconds(300), .pending_connections = 64}, 0},
      {"past the cap", {.head = std::chrono::seconds(30), .pending_connections = 8}, 40},
  };
  for (const auto& [what, bounds, strangers] : pressures) {
    StreamServer server(bounds);
    RawConnection slow(server.port());
    slow.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(slow.read(std::chrono::seconds(5), [](const std::string& got) { return got.ends_with("\r\n\r\n"); }),
              "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n")
        << what;
    RawConnection upgraded(server.port());
    upgraded.send("GET /upgrade HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: echo\r\n\r\n");
    ASSERT_TRUE(upgraded.read(std::chrono::seconds(5), whole_answer).starts_with("HTTP/1.1 101 ")) << what;
    RawConnection idle(server.port());
    idle.send(kStreamRequest);
    ASSERT_TRUE(idle.read(std::chrono::seconds(5), whole_answer).ends_with("ok")) << what;

    std::vector<std::unique_ptr<RawConnection>> crowd;
    for (std::size_t i = 0; i < strangers; ++i) {
      crowd.push_back(std::make_unique<RawConnection>(server.port()));
      if (i % 2 == 0) crowd.back()->send("GET /ok HTTP/1.1\r\nHost: x\r\n");
    }
    RawConnection late(server.port());
    late.send(kStreamRequest);
    EXPECT_TRUE(late.read(std::chrono::seconds(10), whole_answer).ends_with("ok")) << what;
    if (strangers > 0) {
      // The idle one and the oldest strangers were closed; at most the cap
      // is left open.
      idle.read(std::chrono::seconds(5));
      EXPECT_TRUE(idle.closed()) << what;
      EXPECT_GE(testing::closed_of(crowd, 8, std::chrono::seconds(5)), crowd.size() - 8) << what;
    }
    // The slow answer comes whole, long after the bound, and the taken-over
    // connection still echoes after a silence longer than the bound.
    EXPECT_EQ(slow.read(std::chrono::seconds(10), [](const std::string& got) { return got.size() == 3; }), "abc")
        << what;
    slow.send(kStreamRequest);
    EXPECT_TRUE(slow.read(std::chrono::seconds(5), whole_answer).ends_with("ok")) << what;
    std::this_thread::sleep_for(StreamServer::kSlowGap);
    upgraded.send("still here");
    EXPECT_EQ(upgraded.read(std::chrono::seconds(5), [](const std::string& got) { return got.size() == 10; }),
              "still here")
        << what;
  }
}

// A handler that fails ends its connection, logged, and the server goes on
// and stops as before: the connection is not left open for good.
TEST(ServerTask, AStreamHandlerThatFailsClosesItsConnection) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  const auto log = platform::module_logger("tidewharf_core::rpc::server");
  log->sinks().push_back(sink);
  {
    StreamServer server(ServerBounds{.head = std::chrono::seconds(30)});
    RawConnection failing(server.port());
    failing.send("GET /fault HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(failing.read(std::chrono::seconds(10)), "");
    EXPECT_TRUE(failing.closed());
    RawConnection next(server.port());
    next.send(kStreamRequest);
    EXPECT_TRUE(next.read(std::chrono::seconds(5), whole_answer).ends_with("ok"));
  }
  const auto lines = sink->last_formatted();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("connection task failed: the handler failed") != std::string::npos;
  }));
  auto& sinks = log->sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

// An accept that fails for want of descriptors, the program's or the whole
// system's, is retried: serving goes on, once the oldest connection still
// waiting for a head has given its descriptor up; the shortage is logged.
TEST(ServerTask, AnAcceptShortOfDescriptorsClosesTheOldestWaitingConnectionAndServingGoesOn) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  const auto log = platform::module_logger("tidewharf_core::rpc::server");
  log->sinks().push_back(sink);
  const std::pair<const char*, int> shortages[] = {{"the program's", EMFILE}, {"the system's", ENFILE}};
  for (const auto& [what, code] : shortages) {
    StreamServer server(ServerBounds{.head = std::chrono::seconds(30)});
    std::vector<std::unique_ptr<RawConnection>> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(std::make_unique<RawConnection>(server.port()));
    // Served after the three were accepted.
    RawConnection first(server.port());
    first.send(kStreamRequest);
    ASSERT_TRUE(first.read(std::chrono::seconds(5), whole_answer).ends_with("ok")) << what;

    const boost::system::error_code shortage(code, boost::system::system_category());
    server.fail_next_accept(shortage);
    RawConnection refused(server.port());
    EXPECT_EQ(refused.read(std::chrono::seconds(5)), "") << what;
    EXPECT_TRUE(refused.closed()) << what;
    waiting[0]->read(std::chrono::seconds(5));
    EXPECT_TRUE(waiting[0]->closed()) << what;
    for (std::size_t i = 1; i < waiting.size(); ++i) {
      waiting[i]->read(std::chrono::milliseconds(50));
      EXPECT_FALSE(waiting[i]->closed()) << what << " " << i;
    }
    RawConnection later(server.port());
    later.send(kStreamRequest);
    EXPECT_TRUE(later.read(std::chrono::seconds(5), whole_answer).ends_with("ok")) << what;
    std::size_t logged = 0;
    for (const auto& line : sink->last_formatted()) {
      if (line.find("accepting a connection failed: " + shortage.message() + ";") != std::string::npos) ++logged;
    }
    EXPECT_EQ(logged, 1u) << what;
  }
  auto& sinks = log->sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

// The processor time this process has used so far, in both modes.
std::chrono::microseconds process_cpu_time() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto total = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return total(usage.ru_utime) + total(usage.ru_stime);
}

constexpr std::string_view kHoldRequest = "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n";
constexpr std::string_view kHoldHead = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nhe";

bool hold_head(const std::string& got) { return got.size() >= kHoldHead.size(); }

// Whether `condition` holds within 5 s, asked every 10 ms.
bool within_seconds(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// At its descriptor budget the stream server accepts nothing more: the next
// caller waits in the listener's queue, unanswered and not closed, while the
// server sleeps (it spends next to no processor time meanwhile). The
// exchanges under way go on whole, and once one of them ends the caller is
// accepted and answered.
TEST(ServerTask, AtTheDescriptorBudgetAcceptingWaitsUntilAConnectionEnds) {
  auto budget = DescriptorBudget::make(4, 2);
  StreamServer server(ServerBounds{.head = std::chrono::seconds(30)}, budget);
  RawConnection first(server.port());
  first.send(kHoldRequest);
  ASSERT_EQ(first.read(std::chrono::seconds(5), hold_head), kHoldHead);
  RawConnection second(server.port());
  second.send(kHoldRequest);
  ASSERT_EQ(second.read(std::chrono::seconds(5), hold_head), kHoldHead);
  EXPECT_EQ(budget->in_use(), 4u);

  RawConnection waiting(server.port());
  waiting.send(kStreamRequest);
  const auto spent_before = process_cpu_time();
  EXPECT_EQ(waiting.read(std::chrono::milliseconds(1500)), "");
  EXPECT_FALSE(waiting.closed());
  EXPECT_LT(process_cpu_time() - spent_before, std::chrono::milliseconds(300));
  EXPECT_EQ(budget->in_use(), 4u);

  first.send("x");
  EXPECT_EQ(first.read(std::chrono::seconds(5), [](const std::string& got) { return got == "ld"; }), "ld");
  EXPECT_TRUE(waiting.read(std::chrono::seconds(5), whole_answer).ends_with("ok"));
  // The other exchange was never cut: it ends whole when its client goes on.
  second.send("x");
  EXPECT_EQ(second.read(std::chrono::seconds(5), [](const std::string& got) { return got == "ld"; }), "ld");
  waiting.close();
  EXPECT_TRUE(within_seconds([&] { return budget->in_use() == 0; }));
}

// At the budget, a caller in the listener's queue closes the oldest
// connection waiting for a head to make room, as one past the cap does: a
// crowd that sends nothing never keeps out a request, even when exchanges
// hold the rest of the budget, and those exchanges are never cut.
TEST(ServerTask, AtTheBudgetACallerInTheQueueClosesTheOldestConnectionWaitingForAHead) {
  auto budget = DescriptorBudget::make(3, 1);
  StreamServer server(ServerBounds{.head = std::chrono::seconds(30)}, budget);
  RawConnection held(server.port());
  held.send(kHoldRequest);
  ASSERT_EQ(held.read(std::chrono::seconds(5), hold_head), kHoldHead);
  RawConnection silent(server.port());
  RawConnection idle(server.port());
  idle.send(kStreamRequest);
  ASSERT_TRUE(idle.read(std::chrono::seconds(5), whole_answer).ends_with("ok"));
  EXPECT_TRUE(within_seconds([&] { return budget->in_use() == 3; }));

  RawConnection caller(server.port());
  caller.send(kStreamRequest);
  EXPECT_TRUE(caller.read(std::chrono::seconds(5), whole_answer).ends_with("ok"));
  silent.read(std::chrono::seconds(5));
  EXPECT_TRUE(silent.closed());
  // The idle one came later, and one room was enough.
  idle.read(std::chrono::milliseconds(200));
  EXPECT_FALSE(idle.closed());
  held.send("x");
  EXPECT_EQ(held.read(std::chrono::seconds(5), [](const std::string& got) { return got == "ld"; }), "ld");
}

// A handler that takes the socket over and keeps it past its return takes
// the connection's part of the budget with it: the part is held until that
// handler lets it go, not given back when the connection's task returns.
// One that returns with the socket done gives its part back then.
TEST(ServerTask, AConnectionTakenOverHoldsItsPartOfTheBudgetAsLongAsItsNewOwner) {
  auto budget = DescriptorBudget::make(1, 1);
  StreamServer server(ServerBounds{.head = std::chrono::seconds(30)}, budget);
  RawConnection handed(server.port());
  handed.send("GET /handover HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: echo\r\n\r\n");
  ASSERT_TRUE(handed.read(std::chrono::seconds(5), whole_answer).starts_with("HTTP/1.1 101 "));
  handed.send("one");
  EXPECT_EQ(handed.read(std::chrono::seconds(5), [](const std::string& got) { return got.size() == 3; }), "one");
  EXPECT_EQ(budget->in_use(), 1u);

  RawConnection next(server.port());
  next.send("GET /upgrade HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: echo\r\n\r\n");
  EXPECT_EQ(next.read(std::chrono::milliseconds(1000)), "");
  EXPECT_FALSE(next.closed());
  handed.send("two");
  EXPECT_EQ(handed.read(std::chrono::seconds(5), [](const std::string& got) { return got.size() == 3; }), "two");

  handed.close();
  ASSERT_TRUE(next.read(std::chrono::seconds(5), whole_answer).starts_with("HTTP/1.1 101 "));
  next.send("three");
  EXPECT_EQ(next.read(std::chrono::seconds(5), [](const std::string& got) { return got.size() == 5; }), "three");
  next.close();
  RawConnection last(server.port());
  last.send(kStreamRequest);
  EXPECT_TRUE(last.read(std::chrono::seconds(5), whole_answer).ends_with("ok"));
}

// A stop while the accept loop waits for room ends the server at once: the
// wait is no reason to stay.
TEST(ServerTask, AStopWhileTheServerWaitsForRoomEndsIt) {
  auto budget = DescriptorBudget::make(2, 2);
  auto server = std::make_unique<StreamServer>(ServerBounds{.head = std::chrono::seconds(30)}, budget);
  RawConnection keeper(server->port());
  keeper.send("GET /keep HTTP/1.1\r\nHost: x\r\n\r\n");
  keeper.read(std::chrono::seconds(5));
  EXPECT_TRUE(keeper.closed());
  EXPECT_EQ(budget->in_use(), 2u);
  RawConnection waiting(server->port());
  waiting.send(kStreamRequest);
  EXPECT_EQ(waiting.read(std::chrono::milliseconds(300)), "");
  const auto asked = std::chrono::steady_clock::now();
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
  StreamServer::kept_leases().clear();
  EXPECT_EQ(budget->in_use(), 0u);
}

}  // namespace
}  // namespace tidewharf::core::rpc
