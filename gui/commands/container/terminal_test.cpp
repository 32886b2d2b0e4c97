// Container terminals against the test engine: a busybox shell in a
// running container, its output on a recording channel.

#include "gui/commands/container/terminal.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/error/command_error.hpp"
#include "gui/state/terminal_close.hpp"
#include "gui/state/terminal_test_support.hpp"
#include "gui/terminal_exit_dispatch.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using nlohmann::json;
using ::tidewharf::testing::RecordingChannel;

// Runs the coroutines on one background thread while the test body blocks on their results. Each
// test gets its own container and a fresh state, so generations start at 1.
class ContainerTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = ::tidewharf::testing::test_engine(&why_);
    if (!engine_) GTEST_SKIP() << "test engine unavailable: " << why_;
    // The process id and the test name keep container names apart when several runs share one
    // engine.
    const std::string name = "tw-gui-terminal-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The sleep just keeps the container running, so that shells can be started in it.
    auto created = ::tidewharf::testing::engine_request(
        *engine_, "POST", "/containers/create?name=" + name,
        json{{"Image", ::tidewharf::testing::kTestImage}, {"Cmd", {"sleep", "300"}}}.dump());
    ASSERT_EQ(created.status, 201) << created.body;
    // Stored before the start is checked, so TearDown removes the container even if starting it
    // fails.
    container_ = json::parse(created.body)["Id"];
    ASSERT_EQ(::tidewharf::testing::engine_request(*engine_, "POST", "/containers/" + container_ + "/start").status, 204);
    run(state::set_current_connection(
        state_, core::host_resolver::DockerClient::local("LOCALHOST", engine_->socket_path), "LOCALHOST"));
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when there may be no container and no
    // engine to ask.
    if (!container_.empty()) {
      ::tidewharf::testing::engine_request(*engine_, "DELETE", "/containers/" + container_ + "?force=true");
    }
    // Without the guard io_.run() can return once its work is done. Joining first would wait
    // forever, and destroying a thread that is still joinable would terminate the process.
    work_.reset();
    thread_.join();
  }

  template <class T>
  T run(asio::awaitable<T> task) {
    // get() blocks the caller and rethrows what the coroutine threw. Calling this from the io_
    // thread would deadlock, since that is the one thread that can complete the future.
    return asio::co_spawn(io_, std::move(task), asio::use_future).get();
  }
  json command(asio::awaitable<json> task) { return run(std::move(task)); }

  json open(std::shared_ptr<RecordingChannel> channel) {
    return command(open_terminal(state_, json{{"containerId", container_}, {"shell", "sh"}}, std::move(channel)));
  }
  void type(const std::string& text) {
    // Started as an array, so that empty text would be sent as [] and not as null. The loop takes
    // unsigned characters to keep bytes above 127 from turning negative.
    json bytes = json::array();
    for (unsigned char c : text) bytes.push_back(c);
    command(handle_terminal_event(state_, json{{"event", {{"event", "input"}, {"data", {{"id", container_}, {"data", bytes}}}}}}));
  }

  // The output of one generation so far, as text.
  static std::string output_of(const RecordingChannel& channel, std::uint64_t generation) {
    return output_in(channel.messages(), generation);
  }
  // Chunk boundaries can fall anywhere, even inside a word, so the bytes are joined before a text
  // is looked for. Messages of other generations are skipped, as one channel may carry several.
  static std::string output_in(const std::vector<std::string>& messages, std::uint64_t generation) {
    std::string out;
    for (const auto& m : messages) {
      json message = json::parse(m);
      if (message["event"] == "data" && message["generation"] == generation) {
        for (int b : message["data"]) out += static_cast<char>(b);
      }
    }
    return out;
  }
  // False means that the text did not show up within ten seconds; callers then print what did
  // arrive.
  static bool shows(const RecordingChannel& channel, std::uint64_t generation, const std::string& text) {
    return channel.wait_until_all(
        [&](const std::vector<std::string>& all) { return output_in(all, generation).find(text) != std::string::npos; },
        10s);
  }
  static std::size_t ends_in(const std::vector<std::string>& messages, std::uint64_t generation) {
    std::size_t n = 0;
    // Compares the exact message, so an error message for the same generation does not count as an
    // end. The comparison adds 0 or 1.
    for (const auto& m : messages) n += m == R"({"event":"end","generation":)" + std::to_string(generation) + "}";
    return n;
  }
  static std::size_t ends_of(const RecordingChannel& channel, std::uint64_t generation) {
    return ends_in(channel.messages(), generation);
  }
  static bool ended(const RecordingChannel& channel, std::uint64_t generation) {
    return channel.wait_until_all([&](const std::vector<std::string>& all) { return ends_in(all, generation) > 0; },
                                  10s);
  }

  // The runtime outlives the state, whose signals are bound to it.
  asio::io_context io_;
  // Keeps io_.run() from returning while no command is in flight. It is declared before thread_,
  // which starts running as soon as it is constructed.
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::thread thread_{[this] { io_.run(); }};
  std::string why_;
  std::optional<::tidewharf::testing::TestEngine> engine_;
  std::string container_;
  state::AppState state_ = state::new_app_state();
};

TEST_F(ContainerTerminal, EchoResizeReopenAndClose) {
  auto first = std::make_shared<RecordingChannel>();
  EXPECT_EQ(open(first), 1);
  type("echo hi\n");
  // The terminal echoes the typed line too, and that echo contains " hi". The leading newline
  // makes the match fall on the command's own output line.
  EXPECT_TRUE(shows(*first, 1, "\nhi\r\n")) << output_of(*first, 1);

  // stty prints rows before columns, so height 33 and width 101 must read "33 101".
  command(resize_terminal(state_, json{{"containerId", container_}, {"height", 33}, {"width", 101}}));
  type("stty size\n");
  EXPECT_TRUE(shows(*first, 1, "33 101")) << output_of(*first, 1);

  // A second open retires the first session; a close naming the first
  // generation, sent at once, still reaches it.
  auto second = std::make_shared<RecordingChannel>();
  // Both calls sit in one coroutine, so the close follows the open without a trip back through the
  // test thread.
  const auto reopened = run([&]() -> asio::awaitable<std::pair<json, state::CloseOutcome>> {
    json generation = co_await open_terminal(state_, json{{"containerId", container_}, {"shell", "sh"}}, second);
    state::CloseOutcome old = co_await state::close_terminal_generation(state_, container_, 1);
    co_return std::make_pair(generation, old);
  }());
  EXPECT_EQ(reopened.first, 2);
  const auto* refused = std::get_if<state::TerminalLifecycleError>(&reopened.second);
  // Whether the first session has already finished is a matter of timing. Both a normal outcome
  // and "already consumed" are therefore accepted, and other errors fail.
  EXPECT_TRUE(!refused || refused->kind == state::TerminalLifecycleError::Kind::OutcomeAlreadyConsumed)
      << state::test_support::outcome_text(reopened.second);
  EXPECT_TRUE(ended(*first, 1));

  type("echo two\n");
  EXPECT_TRUE(shows(*second, 2, "\ntwo\r\n")) << output_of(*second, 2);
  EXPECT_EQ(output_of(*first, 1).find("two"), std::string::npos);

  // Uses the pair form of the event, while type() sends the object form, so both pass through the
  // real command.
  command(handle_terminal_event(state_, json{{"event", {"close", {{"id", container_}, {"generation", 2}}}}}));
  EXPECT_TRUE(ended(*second, 2));
  // Waits for the reapers before the final counts, which could otherwise be read too early to
  // notice a second end message.
  run(state::test_support::reapers_done(state_));
  EXPECT_EQ(ends_of(*first, 1), 1u);
  EXPECT_EQ(ends_of(*second, 2), 1u);
  std::lock_guard lock(state_.terminal_registry->mutex);
  EXPECT_TRUE(state_.terminal_registry->value.sessions.empty());
  EXPECT_TRUE(state_.terminal_registry->value.sessions_by_generation.empty());
}

TEST_F(ContainerTerminal, FailedOpensUseUpAGenerationAndLeaveNothing) {
  auto channel = std::make_shared<RecordingChannel>();
  std::optional<core::error::CommandError> failed;
  try {
    command(open_terminal(state_, json{{"containerId", "tw-no-such-container"}, {"shell", "sh"}}, channel));
  } catch (const core::error::CommandError& e) {
    // Copied out of the handler so that the assertions can run after it, including the case where
    // nothing was thrown.
    failed = e;
  }
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind(), core::error::CommandError::Kind::DockerApiError);
  run(state::test_support::reapers_done(state_));
  {
    // The block releases the mutex before open() below. That call blocks this thread, and a
    // coroutine wanting the mutex meanwhile would never get it.
    std::lock_guard lock(state_.terminal_registry->mutex);
    EXPECT_EQ(state_.terminal_registry->value.in_flight_opens, 0u);
    EXPECT_TRUE(state_.terminal_registry->value.sessions_by_generation.empty());
  }
  // The failed open took generation 1, so this one is 2.
  EXPECT_EQ(open(channel), 2);
  command(handle_terminal_event(state_, json{{"event", {"close", {{"id", container_}, {"generation", 2}}}}}));
  EXPECT_TRUE(ended(*channel, 2));
}

TEST_F(ContainerTerminal, OpensAgainAfterARefusedExit) {
  // Short timeouts let the exit attempt run out quickly against a session that will not end.
  state_.terminal_registry->value.shutdown_timeout = 100ms;
  state_.terminal_registry->value.close_timeout = 20ms;
  // Holds the synthetic session open until the gate is fired. That session takes generation 1,
  // which is why the real open below expects 2.
  auto gate = core::streaming::make_cancel_signal(io_.get_executor());
  run(state::test_support::open_synthetic(state_, "stuck", state::test_support::ends_on_gate(gate.receiver)));
  ::tidewharf::testing::RecordingExitRequest request(0);
  EXPECT_TRUE(handle_exit_requested(state_, request, io_.get_executor()));
  EXPECT_TRUE(request.prevented());

  auto channel = std::make_shared<RecordingChannel>();
  EXPECT_EQ(open(channel), 2);
  type("echo again\n");
  EXPECT_TRUE(shows(*channel, 2, "\nagain\r\n")) << output_of(*channel, 2);
  // Lets the stuck session finish at last; until then, waiting for the reapers below could hang.
  gate.sender.fire();
  command(handle_terminal_event(state_, json{{"event", {"close", {{"id", container_}, {"generation", 2}}}}}));
  run(state::test_support::reapers_done(state_));
}

}  // namespace
}  // namespace tidewharf::gui::commands
