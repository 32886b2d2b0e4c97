#include "core/terminal/session.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <variant>

#include "testing/async.hpp"

namespace tidewharf::core::terminal {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using websocket::Frame;
using Clock = std::chrono::steady_clock;

asio::awaitable<void> pause(Clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  auto waited = timer.async_wait(asio::use_awaitable);
  co_await std::move(waited);
}

// A client's side played by the test: frames are pushed in, every frame
// the session sends is recorded as "text:<json>", "ping" or "close".
class ScriptedSocket final : public websocket::FrameSocket {
 public:
  explicit ScriptedSocket(const asio::any_io_executor& ex) : inbox_(ex, 64) {}

  void push(Frame frame) { inbox_.try_send(boost::system::error_code{}, std::move(frame)); }
  void text(std::string json) { push({Frame::Kind::Text, std::move(json)}); }

  std::vector<std::string> sent;
  std::vector<Clock::time_point> sent_at;
  // Sends fail with this error, or never finish.
  std::optional<boost::system::error_code> send_error;
  bool stall_sends = false;

  asio::awaitable<Frame> receive() override {
    auto received = inbox_.async_receive(asio::as_tuple(asio::use_awaitable));
    auto [ec, frame] = co_await std::move(received);
    if (ec) co_return Frame{};
    co_return frame;
  }
  asio::awaitable<boost::system::error_code> send_text(std::string text) override {
    auto sending = record("text:" + text);
    auto ec = co_await std::move(sending);
    co_return ec;
  }
  asio::awaitable<boost::system::error_code> send_ping() override {
    auto sending = record("ping");
    auto ec = co_await std::move(sending);
    co_return ec;
  }
  asio::awaitable<boost::system::error_code> send_close() override {
    auto sending = record("close");
    auto ec = co_await std::move(sending);
    co_return ec;
  }
  void stop() override { push(Frame{}); }

 private:
  asio::awaitable<boost::system::error_code> record(std::string what) {
    if (stall_sends) {
      auto stalled = pause(1h);
      co_await std::move(stalled);
    }
    if (send_error) co_return *send_error;
    sent.push_back(std::move(what));
    sent_at.push_back(Clock::now());
    co_return boost::system::error_code{};
  }
  asio::experimental::channel<void(boost::system::error_code, Frame)> inbox_;
};

// The exec's side: output pushed by the test (a chunk, the end, or an
// engine failure), input and resizes recorded.
class ScriptedExec final : public ExecConnection, public ExecEngine {
 public:
  struct End {};
  struct Failure {
    std::string text;
  };
  using Item = std::variant<container::LogOutput, End, Failure>;

  explicit ScriptedExec(const asio::any_io_executor& ex) : output_(ex, 512) {}
  void push(Item item) { output_.try_send(boost::system::error_code{}, std::move(item)); }
  void out(std::string bytes, container::LogOutput::Kind kind = container::LogOutput::Kind::Console) {
    push(container::LogOutput{kind, std::move(bytes)});
  }

  std::string input;
  int flushes = 0;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> resizes;
  std::optional<std::string> resize_error;
  std::optional<std::int64_t> code;

  asio::awaitable<std::optional<container::LogOutput>> next_output() override {
    auto received = output_.async_receive(asio::use_awaitable);
    Item item = co_await std::move(received);
    if (auto* failure = std::get_if<Failure>(&item)) throw std::runtime_error(failure->text);
    if (std::holds_alternative<End>(item)) co_return std::nullopt;
    co_return std::get<container::LogOutput>(std::move(item));
  }
  asio::awaitable<void> write_input(std::string_view bytes) override {
    input += bytes;
    co_return;
  }
  asio::awaitable<void> flush_input() override {
    ++flushes;
    co_return;
  }
  asio::awaitable<void> resize(const std::string& id, std::uint16_t cols, std::uint16_t rows) override {
    EXPECT_EQ(id, "exec1");
    if (resize_error) throw std::runtime_error(*resize_error);
    resizes.emplace_back(cols, rows);
    co_return;
  }
  asio::awaitable<std::optional<std::int64_t>> exit_code(const std::string&) override { co_return code; }

 private:
  asio::experimental::channel<void(boost::system::error_code, Item)> output_;
};

struct Outcome {
  std::optional<std::string> failure;
  std::vector<std::string> sent;
  Clock::duration took{};
  std::vector<Clock::time_point> sent_at;
  Clock::time_point started;
  // What reached the exec.
  std::string input;
  int flushes = 0;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> resizes;
};

// Runs one session; `script` plays both sides while it runs.
Outcome run_session(std::function<asio::awaitable<void>(ScriptedSocket&, ScriptedExec&)> script,
                    TerminalSessionConfig config = {},
                    std::function<void(ScriptedSocket&, ScriptedExec&)> setup = {}) {
  return ::tidewharf::testing::run_async([&]() -> asio::awaitable<Outcome> {
    auto ex = co_await asio::this_coro::executor;
    auto socket = std::make_shared<ScriptedSocket>(ex);
    auto exec = std::make_shared<ScriptedExec>(ex);
    if (setup) setup(*socket, *exec);
    asio::co_spawn(ex, script(*socket, *exec), [](std::exception_ptr e) { EXPECT_FALSE(e) << "the script failed"; });
    Outcome outcome;
    outcome.started = Clock::now();
    auto session = run_terminal_socket_session(socket, TerminalExecAttachment{"exec1", exec, exec}, config);
    outcome.failure = co_await std::move(session);
    outcome.took = Clock::now() - outcome.started;
    outcome.sent = socket->sent;
    outcome.sent_at = socket->sent_at;
    outcome.input = exec->input;
    outcome.flushes = exec->flushes;
    outcome.resizes = exec->resizes;
    co_return outcome;
  }());
}

const char* const kClose = "close";

TEST(TerminalSessionRun, ForwardsOutputThenExitThenClose) {
  auto outcome = run_session([](ScriptedSocket&, ScriptedExec& exec) -> asio::awaitable<void> {
    exec.code = 3;
    exec.out("hi\n", container::LogOutput::Kind::Stdout);
    exec.out("oops", container::LogOutput::Kind::Stderr);
    exec.out("raw");
    exec.push(ScriptedExec::End{});
    co_return;
  });
  EXPECT_EQ(outcome.failure, std::nullopt);
  EXPECT_EQ(outcome.sent, (std::vector<std::string>{R"(text:{"type":"stdout","data":"aGkK"})",
                                                    R"(text:{"type":"stderr","data":"b29wcw=="})",
                                                    R"(text:{"type":"stdout","data":"cmF3"})",
                                                    R"(text:{"type":"exit","code":3})", kClose}));
}

TEST(TerminalSessionRun, ExitWithoutCodeIsZero) {
  auto outcome = run_session([](ScriptedSocket&, ScriptedExec& exec) -> asio::awaitable<void> {
    exec.push(ScriptedExec::End{});
    co_return;
  });
  EXPECT_EQ(outcome.sent, (std::vector<std::string>{R"(text:{"type":"exit","code":0})", kClose}));
}

TEST(TerminalSessionRun, WritesInputResizesAndClosesOnRequest) {
  auto outcome = run_session([&](ScriptedSocket& socket, ScriptedExec&) -> asio::awaitable<void> {
    socket.text(R"({"type":"input","data":"bHMK"})");
    socket.text(R"({"type":"input","data":""})");
    socket.text(R"({"type":"resize","cols":0,"rows":0})");
    socket.text(R"({"type":"resize","rows":24,"cols":80})");
    socket.push({Frame::Kind::Ping, {}});
    socket.text(R"({"type":"close","extra":1})");
    co_return;
  });
  EXPECT_EQ(outcome.failure, std::nullopt);
  EXPECT_EQ(outcome.sent, (std::vector<std::string>{kClose}));
  EXPECT_EQ(outcome.input, "ls\n");
  EXPECT_EQ(outcome.flushes, 2);
  EXPECT_EQ(outcome.resizes, (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0, 0}, {80, 24}}));
}

// Everything a client can get wrong ends the session with an error message
// and a close frame; the outcome carries the same text.
TEST(TerminalSessionRun, ClientFaultsEndWithErrorAndClose) {
  struct Case {
    Frame frame;
    std::string message;
  };
  const Case cases[] = {
      {{Frame::Kind::Binary, "x"}, "binary websocket frames are not supported"},
      {{Frame::Kind::Text, R"({"type":"input","data":"bHM"})"}, "invalid length"},
      {{Frame::Kind::Text, R"({"type":"input","data":"b*M="})"}, "invalid symbol at offset 1"},
      {{Frame::Kind::Text, R"({"type":"resize","cols":70000,"rows":1})"},
       "invalid value: integer `70000`, expected u16 at line 1 column 39"},
      {{Frame::Kind::Text, R"({"type":"resize","rows":1})"}, "missing field `cols` at line 1 column 26"},
      {{Frame::Kind::Text, R"({"type":"close"} x)"}, "trailing characters at line 1 column 18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame.data);
    auto outcome = run_session([&](ScriptedSocket& socket, ScriptedExec&) -> asio::awaitable<void> {
      socket.push(c.frame);
      co_return;
    });
    EXPECT_EQ(outcome.failure, "session_io_error: " + c.message);
    ASSERT_EQ(outcome.sent.size(), 2u);
    EXPECT_EQ(outcome.sent[0], R"(text:{"type":"error","code":"session_io_error","message":")" + c.message + R"("})");
    EXPECT_EQ(outcome.sent[1], kClose);
  }
}

TEST(TerminalSessionRun, EngineFailuresEndTheSession) {
  auto refused = run_session(
      [](ScriptedSocket& socket, ScriptedExec&) -> asio::awaitable<void> {
        socket.text(R"({"type":"resize","cols":1,"rows":1})");
        co_return;
      },
      {}, [](ScriptedSocket&, ScriptedExec& exec) { exec.resize_error = "Docker responded with status code 500: bad size"; });
  EXPECT_EQ(refused.failure, "session_io_error: Docker responded with status code 500: bad size");
  EXPECT_EQ(refused.sent.back(), kClose);

  auto broken = run_session([](ScriptedSocket&, ScriptedExec& exec) -> asio::awaitable<void> {
    exec.out("a");
    exec.push(ScriptedExec::Failure{"engine connection broke"});
    co_return;
  });
  EXPECT_EQ(broken.failure, "session_io_error: engine connection broke");
  EXPECT_EQ(broken.sent, (std::vector<std::string>{
                             R"(text:{"type":"stdout","data":"YQ=="})",
                             R"(text:{"type":"error","code":"session_io_error","message":"engine connection broke"})",
                             kClose}));
}

TerminalSessionConfig fast() {
  return {.queue_capacity = 256, .heartbeat_interval = 50ms, .liveness_timeout = 100ms};
}

// A silent client is pinged at each heartbeat and dropped at the first
// liveness check more than the timeout after the start.
TEST(TerminalSessionRun, SilentClientIsDroppedAfterTheLivenessTimeout) {
  auto outcome = run_session([](ScriptedSocket&, ScriptedExec&) -> asio::awaitable<void> { co_return; }, fast());
  EXPECT_EQ(outcome.failure, "session_liveness_timeout: terminal session liveness timeout");
  ASSERT_GE(outcome.sent.size(), 3u);
  EXPECT_EQ(outcome.sent[outcome.sent.size() - 2],
            R"(text:{"type":"error","code":"session_liveness_timeout","message":"terminal session liveness timeout"})");
  EXPECT_EQ(outcome.sent.back(), kClose);
  EXPECT_EQ(outcome.sent[0], "ping");
  EXPECT_GE(outcome.sent_at[0] - outcome.started, 45ms);
  // The check at 100 ms finds the client silent for just over 100 ms.
  EXPECT_GE(outcome.took, 95ms);
  EXPECT_LT(outcome.took, 400ms);
}

TEST(TerminalSessionRun, PongsKeepTheClientAlive) {
  auto outcome = run_session(
      [](ScriptedSocket& socket, ScriptedExec&) -> asio::awaitable<void> {
        for (int i = 0; i < 20; ++i) {
          socket.push({Frame::Kind::Pong, {}});
          co_await pause(25ms);
        }
        socket.push({Frame::Kind::Close, {}});
      },
      fast());
  EXPECT_EQ(outcome.failure, std::nullopt);
  EXPECT_GE(outcome.took, 450ms);
  EXPECT_EQ(outcome.sent.back(), kClose);
  EXPECT_GE(std::count(outcome.sent.begin(), outcome.sent.end(), "ping"), 5);
}

// A frame that cannot be sent ends the session at once, without an error
// message or a close frame.
TEST(TerminalSessionRun, FailedOrStalledSendEndsWithoutClose) {
  auto failed = run_session(
      [](ScriptedSocket&, ScriptedExec& exec) -> asio::awaitable<void> {
        exec.out("x");
        co_return;
      },
      fast(), [](ScriptedSocket& socket, ScriptedExec&) { socket.send_error = asio::error::broken_pipe; });
  EXPECT_EQ(failed.failure, "session_io_error: " + boost::system::error_code(asio::error::broken_pipe).message());
  EXPECT_TRUE(failed.sent.empty());

  auto stalled = run_session(
      [](ScriptedSocket&, ScriptedExec& exec) -> asio::awaitable<void> {
        exec.out("x");
        co_return;
      },
      fast(), [](ScriptedSocket& socket, ScriptedExec&) { socket.stall_sends = true; });
  EXPECT_EQ(stalled.failure, "session_liveness_timeout: terminal session liveness timeout");
  EXPECT_TRUE(stalled.sent.empty());
}

// The server stopping ends the session like a client that went away: with
// a close frame.
TEST(TerminalSessionRun, StopEndsWithClose) {
  auto outcome = run_session([](ScriptedSocket& socket, ScriptedExec&) -> asio::awaitable<void> {
    socket.stop();
    co_return;
  });
  EXPECT_EQ(outcome.failure, std::nullopt);
  EXPECT_EQ(outcome.sent, (std::vector<std::string>{kClose}));
}

// A client slower than the exec: the pump waits at the queue's capacity,
// and every chunk still arrives, in order.
TEST(TerminalSessionRun, FullQueueHoldsOutputBack) {
  auto outcome = run_session([](ScriptedSocket&, ScriptedExec& exec) -> asio::awaitable<void> {
    for (int i = 0; i < 400; ++i) exec.out(std::to_string(i % 10));
    exec.push(ScriptedExec::End{});
    co_return;
  });
  ASSERT_EQ(outcome.sent.size(), 402u);
  EXPECT_EQ(outcome.sent[399], R"(text:{"type":"stdout","data":"OQ=="})");
  EXPECT_EQ(outcome.sent[400], R"(text:{"type":"exit","code":0})");
}

}  // namespace
}  // namespace tidewharf::core::terminal
