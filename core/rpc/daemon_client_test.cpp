/*
 * Runs the daemon client against two servers inside the test process, over real loopback sockets.
 * ServedRouter serves the router on two threads and lets the method name pick the answer;
 * CountingDaemon answers with blocking reads and writes on one thread and counts its connections.
 * Both put the test's own pid into their endpoint, because the client checks that this pid holds
 * the listener before it sends the token. A test builds a client from the endpoint, runs its
 * coroutines to the end with run_async, and uses failure_of where an error is expected. The last
 * tests hand bodies straight to the decoding functions, without a socket.
 */
#include "core/rpc/daemon_client.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <future>
#include <thread>

#include "core/rpc/daemon_frame_stream.hpp"
#include "core/rpc/dispatch_error.hpp"
#include "core/rpc/server_task.hpp"
#include "testing/async.hpp"

namespace tidewharf::core::rpc {
namespace {

namespace asio = boost::asio;
using testing::run_async;
using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// The streaming route. Its answer comes from the override ServedRouter registers under the same
// method, not from the call handler.
const RpcRouteEntry kRoutes[] = {
    {.rpc = "fleet_round", .path = "/v1/fleet/round", .method = RpcMethod::fleet_round, .streaming = true,
     .daemon_only = true},
};

// The router served on a loopback port by two threads, with a call
// handler whose answers the method name picks.
class ServedRouter {
 public:
  // Each channel holds one signal, so a stop sent before serve_router waits for it is kept. A
  // further signal sent while one is still unread is refused by try_send and ignored, which lets
  // the destructor signal again after a test has done so.
  ServedRouter() : stop_(io_, 1), release_(io_, 1) {
    // Port 0 lets the system choose a free port, which is read back before the acceptor gives up
    // its socket. The constructor already listens, so a client may connect before the threads
    // below run.
    asio::ip::tcp::acceptor acceptor(io_, {asio::ip::make_address_v4("127.0.0.1"), 0});
    port_ = acceptor.local_endpoint().port();
    OverrideTable overrides;
    overrides[RpcMethod::fleet_round] = {
        .methods = {"POST"},
        .handler = [](const HttpRequest& request, const RpcRouteEntry&) -> asio::awaitable<HttpResponse> {
          // The request body is pasted unquoted as the payload, so it must be JSON itself: a body
          // of {} gives {"seq":1,"type":"data","payload":{}}.
          auto lines = std::make_shared<std::vector<std::string>>(std::vector<std::string>{
              R"({"seq":1,"type":"data","payload":)" + request.body + "}\n", R"({"seq":2,"type":"end"})" "\n"});
          HttpResponse response{.status = 200, .headers = {{"Content-Type", "application/x-ndjson"}}};
          // The counter lives in the closure and so carries over from one call to the next: two
          // calls give a line each, the third gives none and ends the body.
          response.stream = [lines, next = std::size_t{0}]() mutable -> asio::awaitable<std::optional<BodyChunk>> {
            if (next == lines->size()) co_return std::nullopt;
            co_return (*lines)[next++];
          };
          co_return response;
        }};
    auto router = build_backend_router({
        .state = {.token = "tok", .started_at = "2026-01-01T00:00:00+00:00", .server_kind = "daemon"},
        .call = [this](RpcCallRequest call) { return answer(std::move(call)); },
        .routes = kRoutes,
        .overrides = std::move(overrides),
    });
    // release() hands over the descriptor without closing it, so the listener outlives the local
    // acceptor. The error code serve_router finishes with goes into ended_, where wait_ended picks
    // it up.
    asio::co_spawn(io_, serve_router(acceptor.release(), router, [this]() -> asio::awaitable<void> {
                     // as_tuple returns the channel's error instead of throwing it, so the
                     // callback simply finishes whatever ends the wait.
                     auto received = stop_.async_receive(asio::as_tuple(asio::use_awaitable));
                     co_await std::move(received);
                   }),
                   [this](std::exception_ptr, boost::system::error_code ec) { ended_.set_value(ec); });
    // Started last, once co_spawn has given io_ work: run() returns at once on a context that has
    // none.
    for (auto& t : threads_) t = std::thread([this] { io_.run(); });
  }
  // The release comes first, because a "slow" call still waiting would keep run() from returning
  // and the joins would hang. The threads are joined before the members they use are destroyed.
  ~ServedRouter() {
    release_slow();
    stop();
    for (auto& t : threads_) t.join();
  }

  DaemonEndpoint endpoint() const { return {.port = port_, .token = "tok", .pid = static_cast<std::uint32_t>(::getpid())}; }
  void stop() { stop_.try_send(boost::system::error_code{}); }
  // Blocks until serving has ended. The future is shared, so it can be asked more than once.
  boost::system::error_code wait_ended() { return ended_future_.get(); }
  // The "slow" call waits until released.
  std::future<void> slow_entered() { return entered_.get_future(); }
  // Buffered: a release sent before the call waits for it still counts.
  void release_slow() { release_.try_send(boost::system::error_code{}); }
  int calls() const { return calls_.load(); }

 private:
  // Counts a call on arrival, so calls that go on to throw are counted too. Names without a
  // special case are echoed with the body they came with.
  asio::awaitable<RpcDispatchOutcome> answer(RpcCallRequest call) {
    ++calls_;
    if (call.rpc == "slow") {
      // Set before the wait, so a test that sees it knows the handler is running and the request
      // is not yet answered.
      entered_.set_value();
      auto wait = release_.async_receive(asio::as_tuple(asio::use_awaitable));
      co_await std::move(wait);
    }
    // The two error shapes the client has to tell apart: this one reaches it as an object with
    // code and message, the "flat" one below as a plain string under "error".
    if (call.rpc == "semantic") throw RpcDispatchError::semantic(400, "invalid_param", "m");
    if (call.rpc == "flat") throw RpcDispatchError::bad_request("nope");
    co_return RpcDispatchOutcome::answer(nlohmann::json{{"rpc", call.rpc}, {"body", call.body}});
  }

  // Declared before the channels, which are built on it and must be destroyed before it.
  asio::io_context io_;
  Signal stop_;
  Signal release_;
  std::uint16_t port_ = 0;
  std::atomic<int> calls_{0};
  // Good for one "slow" call and one slow_entered() per ServedRouter: a second set_value or
  // get_future throws std::future_error.
  std::promise<void> entered_;
  std::promise<boost::system::error_code> ended_;
  // Initialised from ended_, so it has to be declared after it.
  std::shared_future<boost::system::error_code> ended_future_{ended_.get_future().share()};
  std::thread threads_[2];
};

// Mirrors the handler's default answer. The body is the JSON text the handler received, held as a
// string.
struct Echo {
  std::string rpc;
  std::string body;
};

}  // namespace
}  // namespace tidewharf::core::rpc

namespace tidewharf::json {
// Has to stand before the first call_daemon_rpc<Echo>, since a template must be specialised before
// a use would instantiate it.
template <>
inline constexpr auto record<core::rpc::Echo> = record_def<core::rpc::Echo>(
    "Echo", field("rpc", &core::rpc::Echo::rpc), field("body", &core::rpc::Echo::body));
}  // namespace tidewharf::json

namespace tidewharf::core::rpc {
namespace {

// Asks for a field the handler's answers do not have, so a successful answer fails to decode.
struct Wrong {
  int missing = 0;
};

}  // namespace
}  // namespace tidewharf::core::rpc

namespace tidewharf::json {
template <>
inline constexpr auto record<core::rpc::Wrong> =
    record_def<core::rpc::Wrong>("Wrong", field("missing", &core::rpc::Wrong::missing));
}  // namespace tidewharf::json

namespace tidewharf::core::rpc {
namespace {

// Takes a function that makes the coroutine, not the coroutine itself, because std::function needs
// something copyable and an awaitable can only be moved. Exceptions of other types pass through to
// the test. When nothing is thrown, the failure is recorded and a placeholder error returned, so
// the caller's checks still have something to read.
DaemonClientError failure_of(const std::function<asio::awaitable<void>()>& run) {
  try {
    run_async(run());
  } catch (const DaemonClientError& e) {
    return e;
  }
  ADD_FAILURE() << "no DaemonClientError";
  return DaemonClientError::transport("none");
}

TEST(DaemonClient, PingsAndCallsTheServedRouter) {
  ServedRouter server;
  auto client = build_daemon_http_client(server.endpoint());
  EXPECT_EQ(client->base_url(), "http://127.0.0.1:" + std::to_string(server.endpoint().port));
  auto ping = run_async(ping_daemon_endpoint(*client));
  EXPECT_EQ(ping.pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(ping.started_at, "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(ping.server_kind, "daemon");

  // A nullptr argument becomes JSON null, which the handler receives as the four characters
  // "null".
  auto echo = run_async(call_daemon_rpc<Echo>(*client, "scheduler_list", nullptr));
  EXPECT_EQ(echo.rpc, "scheduler_list");
  EXPECT_EQ(echo.body, "null");
  // The keys come back sorted, "confirm" before "params", because nlohmann::json keeps its objects
  // ordered by key.
  auto confirmed = run_async(call_daemon_rpc<Echo>(*client, "x", {{"params", {{"id", 1}}}, {"confirm", true}}));
  EXPECT_EQ(confirmed.body, R"({"confirm":true,"params":{"id":1}})");
}

TEST(DaemonClient, SortsFailuresIntoTheirKinds) {
  ServedRouter server;
  auto client = build_daemon_http_client(server.endpoint());
  // The inner lambda takes the client as a parameter, which is copied into the coroutine's frame.
  // A capture would belong to the temporary lambda, which is gone by the time the awaitable runs.
  auto semantic = failure_of([&]() { return [](auto c) -> asio::awaitable<void> {
    co_await call_daemon_rpc<Echo>(*c, "semantic", nullptr);
  }(client); });
  EXPECT_EQ(semantic.kind(), DaemonClientError::Kind::Semantic);
  EXPECT_EQ(semantic.envelope().code, "invalid_param");
  EXPECT_FALSE(semantic.envelope().details.has_value());
  EXPECT_STREQ(semantic.what(), "daemon error envelope [invalid_param]: m");

  // Here "error" holds a string and not an envelope, so the error stays Http and shows the whole
  // body.
  auto flat = failure_of([&]() { return [](auto c) -> asio::awaitable<void> {
    co_await call_daemon_rpc<Echo>(*c, "flat", nullptr);
  }(client); });
  EXPECT_EQ(flat.kind(), DaemonClientError::Kind::Http);
  EXPECT_STREQ(flat.what(), R"(daemon returned 400: {"error":"bad request: nope"})");

  // The call itself succeeds; the error arises when the answer is read as Wrong.
  auto wrong_type = failure_of([&]() { return [](auto c) -> asio::awaitable<void> {
    co_await call_daemon_rpc<Wrong>(*c, "x", nullptr);
  }(client); });
  EXPECT_EQ(wrong_type.kind(), DaemonClientError::Kind::Decode);

  // One character over the limit even before the quotes JSON puts around the string.
  auto too_large = failure_of([&]() { return [](auto c) -> asio::awaitable<void> {
    co_await call_daemon_rpc_text(*c, "x", std::string(kRequestBodyLimit + 1, 'a'));
  }(client); });
  EXPECT_EQ(too_large.kind(), DaemonClientError::Kind::Http);
  EXPECT_EQ(too_large.status(), 413);

  // Port and pid stay right, so the listener check passes and it is the server that turns the
  // token down. Its 401 has an empty body, hence nothing after the colon.
  auto bad_token = DaemonEndpoint(server.endpoint());
  bad_token.token = "other";
  auto refused = failure_of([&]() { return [](auto c) -> asio::awaitable<void> {
    co_await ping_daemon_endpoint(*c);
  }(build_daemon_http_client(bad_token)); });
  EXPECT_EQ(refused.kind(), DaemonClientError::Kind::Http);
  EXPECT_STREQ(refused.what(), "daemon returned 401: ");
  // The "semantic", "flat" and Wrong calls. The oversized body and the bad token are turned away
  // before the handler runs.
  EXPECT_EQ(server.calls(), 3);
}

TEST(DaemonClient, SendsNoTokenToAListenerOfAnotherProcess) {
  ServedRouter server;
  // The test process holds the listener, so a record naming either of these pids does not match
  // it.
  for (std::uint32_t pid : {1u, 0u}) {
    auto endpoint = server.endpoint();
    endpoint.pid = pid;
    auto client = build_daemon_http_client(endpoint);
    auto e = failure_of([&]() { return [](auto c) -> asio::awaitable<void> {
      co_await call_daemon_rpc_text(*c, "x", nullptr);
    }(client); });
    EXPECT_EQ(e.kind(), DaemonClientError::Kind::Transport);
    EXPECT_NE(std::string(e.what()).find("the token was not sent"), std::string::npos) << e.what();
  }
  // Nothing can listen on port 0, so the ping fails as Transport as well.
  auto nowhere = failure_of([]() { return [](auto c) -> asio::awaitable<void> {
    co_await ping_daemon_endpoint(*c);
  }(build_daemon_http_client({.port = 0, .token = "tok", .pid = 1})); });
  EXPECT_EQ(nowhere.kind(), DaemonClientError::Kind::Transport);
  EXPECT_EQ(server.calls(), 0);
}

TEST(DaemonClient, ReadsAStreamedAnswerFrameByFrame) {
  ServedRouter server;
  auto client = build_daemon_http_client(server.endpoint());
  auto kinds = run_async([](auto c) -> asio::awaitable<std::vector<std::string>> {
    auto stream = co_await open_daemon_stream<nlohmann::json>(*c, "/v1/fleet/round", nlohmann::json::object());
    std::vector<std::string> seen;
    // The data frame's item is the request body, {}, sent back as payload. The end frame has no
    // item and is noted as "end"; the next read then gives none and leaves the loop.
    while (auto frame = co_await stream.next()) {
      seen.push_back(frame->kind.item() ? frame->kind.item()->dump() : "end");
    }
    co_return seen;
  }(client));
  EXPECT_EQ(kinds, (std::vector<std::string>{"{}", "end"}));
}

// A daemon of this process, one connection at a time, that answers every
// call with an Echo and counts connections and answers. On its first
// connection it drops the request numbered `drop_at` (from 1) unanswered,
// closing the connection as a stopping daemon does.
class CountingDaemon {
 public:
  // The thread starts in the body, when the counters it uses are initialised. It takes drop_at by
  // value because it outlives the constructor.
  explicit CountingDaemon(int drop_at) : acceptor_(io_, {asio::ip::make_address_v4("127.0.0.1"), 0}) {
    thread_ = std::thread([this, drop_at] { serve(drop_at); });
  }
  // The listener is shut down before the open connection: once the read fails, serve goes back to
  // accept, which must fail too for the thread to return and be joined.
  ~CountingDaemon() {
    // Wakes a blocked accept or read, which a close alone would not; the
    // clients' kept connection stays open after them.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    if (const int open = serving_.load(); open >= 0) ::shutdown(open, SHUT_RDWR);
    thread_.join();
  }
  DaemonEndpoint endpoint() {
    return {.port = acceptor_.local_endpoint().port(), .token = "tok", .pid = static_cast<std::uint32_t>(::getpid())};
  }
  int connections() const { return connections_.load(); }
  int answered() const { return answered_.load(); }

 private:
  // Serves a connection until a read or write fails or the drop is due, then accepts the next one.
  // It returns when accept fails.
  void serve(int drop_at) {
    namespace http = boost::beast::http;
    for (;;) {
      boost::system::error_code ec;
      asio::ip::tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      if (ec) return;
      const bool first = ++connections_ == 1;
      serving_ = socket.native_handle();
      // Kept for the whole connection, since a read may take in bytes beyond the request it
      // returns.
      boost::beast::flat_buffer buffer;
      for (int request_number = 1;; ++request_number) {
        http::request<http::string_body> request;
        http::read(socket, buffer, request, ec);
        // Requests count from 1, so a drop_at of 0 never matches. With 3, two requests are
        // answered and the third is read and left; the socket's destructor then closes the
        // connection.
        if (ec || (first && request_number == drop_at)) break;
        // 11 is HTTP/1.1, where connections stay open by default.
        http::response<http::string_body> response(http::status::ok, 11);
        response.set(http::field::content_type, "application/json");
        response.body() = R"({"rpc":"kept","body":"null"})";
        // Sets Content-Length, by which the client knows where the answer ends without the
        // connection closing.
        response.prepare_payload();
        http::write(socket, response, ec);
        if (ec) break;
        ++answered_;
      }
      serving_ = -1;
    }
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<int> connections_{0};
  std::atomic<int> answered_{0};
  std::atomic<int> serving_{-1};
  std::thread thread_;
};

TEST(DaemonClient, KeepsItsConnectionForTheNextCalls) {
  struct Case {
    int drop_at;  // 0: never
    int connections;
  };
  // Without a drop, four calls share one connection. With a drop at 3, calls 1 and 2 use the first
  // connection, and call 3 moves to a second one, which call 4 then reuses: two connections, still
  // four answers.
  for (const Case c : {Case{0, 1}, Case{3, 2}}) {
    CountingDaemon daemon(c.drop_at);
    auto client = build_daemon_http_client(daemon.endpoint());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(run_async(call_daemon_rpc<Echo>(*client, "x", nullptr)).rpc, "kept");
    // A dropped request goes again on a new connection, and only once.
    EXPECT_EQ(daemon.connections(), c.connections) << "drop at " << c.drop_at;
    EXPECT_EQ(daemon.answered(), 4) << "drop at " << c.drop_at;
  }
}

TEST(DaemonClient, LeavesAKeptConnectionTheDaemonClosed) {
  ServedRouter server;
  auto client = build_daemon_http_client(server.endpoint());
  EXPECT_EQ(run_async(call_daemon_rpc<Echo>(*client, "x", nullptr)).rpc, "x");
  server.stop();
  // Waits until serve_router has returned, and without an error, so the ping below cannot overtake
  // the shutdown.
  EXPECT_FALSE(server.wait_ended());
  // The daemon is gone: the closed connection is not mistaken for it, and
  // the new one finds nothing listening.
  auto refused = failure_of([&]() { return [](auto c) -> asio::awaitable<void> {
    co_await ping_daemon_endpoint(*c);
  }(client); });
  EXPECT_EQ(refused.kind(), DaemonClientError::Kind::Transport);
  EXPECT_TRUE(refused.refused_before_send());
}

TEST(ServerTask, FinishesTheRequestInProgressThenRefusesConnections) {
  ServedRouter server;
  auto client = build_daemon_http_client(server.endpoint());
  auto entered = server.slow_entered();
  // run_async blocks until the answer is there, so the call needs a thread of its own while this
  // one stops the server.
  auto slow = std::async(std::launch::async, [&] { return run_async(call_daemon_rpc<Echo>(*client, "slow", nullptr)); });
  // Without this wait the stop could arrive before the request does, and the test would no longer
  // cover a request in progress.
  entered.wait();
  server.stop();
  // Released after the stop, so the answer is written by a server that has already been told to
  // end.
  server.release_slow();
  EXPECT_EQ(slow.get().rpc, "slow");
  EXPECT_FALSE(server.wait_ended());
  auto refused = failure_of([&]() { return [](auto c) -> asio::awaitable<void> {
    co_await ping_daemon_endpoint(*c);
  }(client); });
  EXPECT_EQ(refused.kind(), DaemonClientError::Kind::Transport);
}

}  // namespace
}  // namespace tidewharf::core::rpc

namespace tidewharf::core::rpc {
namespace {

TEST(DaemonClientAnswers, ErrorBodiesBecomeSemanticOnlyWithAFullEnvelope) {
  struct Case {
    std::string body;
    DaemonClientError::Kind kind;
    std::string display;
  };
  // An envelope needs both code and message; details are optional and further fields are ignored.
  // An array, a string under "error" or a missing message leaves the error Http with the body as
  // text. The byte FF is not valid UTF-8 and shows as U+FFFD, EF BF BD.
  const Case cases[] = {
      {R"({"error":{"code":"invalid_param","message":"m"}})", DaemonClientError::Kind::Semantic,
       "daemon error envelope [invalid_param]: m"},
      {R"({"error":{"code":"c","message":"m","details":{"a":1}},"extra":1})", DaemonClientError::Kind::Semantic,
       "daemon error envelope [c]: m"},
      {R"(["x"])", DaemonClientError::Kind::Http, R"(daemon returned 400: ["x"])"},
      {R"({"error":"bad request: x"})", DaemonClientError::Kind::Http, R"(daemon returned 400: {"error":"bad request: x"})"},
      {R"({"error":{"code":"c"}})", DaemonClientError::Kind::Http, R"(daemon returned 400: {"error":{"code":"c"}})"},
      {"caf\xff", DaemonClientError::Kind::Http, "daemon returned 400: caf\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    const auto e = daemon_error_from_answer(400, c.body);
    EXPECT_EQ(e.kind(), c.kind) << c.body;
    EXPECT_EQ(e.what(), c.display);
  }
  // The display text leaves the details out, so they are checked separately, on the case that has
  // them.
  EXPECT_EQ(daemon_error_from_answer(400, cases[1].body).envelope().details, nlohmann::json({{"a", 1}}));
}

TEST(DaemonClientAnswers, TextFollowsTheByteOrderMarkThenTheCharset) {
  // The literal is split because "\xFEd" would be read as one escape, d being a hex digit. The
  // length is given because the text holds zero bytes: 2 for the mark and 4 times 2 for "down".
  EXPECT_EQ(decode_answer_text(std::string("\xFF\xFE" "d\0o\0w\0n\0", 10), "text/plain"), "down");
  // The big-endian mark wins over the charset, which says utf-8.
  EXPECT_EQ(decode_answer_text(std::string("\xFE\xFF\0d\0o", 6), "text/plain; charset=utf-8"), "do");
  // Without a mark the charset decides, in upper case here and in quotes in the next check.
  EXPECT_EQ(decode_answer_text(std::string("d\0", 2), "text/plain; charset=UTF-16LE"), "d");
  EXPECT_EQ(decode_answer_text("\xE9t\xE9", "text/plain; charset=\"iso-8859-1\""), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(decode_answer_text("\xEF\xBB\xBFok", ""), "ok");
  // C3 opens a two-byte sequence that never gets its second byte, so it becomes a single U+FFFD.
  EXPECT_EQ(decode_answer_text("ok\xC3", ""), "ok\xEF\xBF\xBD");
  EXPECT_EQ(display_daemon_client_error(DaemonClientError::decode("eof")), "decode response: eof");
  EXPECT_EQ(display_daemon_client_error(DaemonClientError::http(503, "")), "daemon returned 503: ");
}

}  // namespace
}  // namespace tidewharf::core::rpc
