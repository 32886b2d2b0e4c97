/*
 * Checks the way of a call from its name to its answer, and how closing the main window is
 * handled. Calls are built with a recording shell whose answers are shared with the test, so they
 * can be read after the invocation has moved into its task. Spawned commands make progress only
 * while the test runs the io_context, which lets a test look at the state before and after. The
 * command table is checked as a whole as well, down to its size and its list of synchronous names.
 */
#include "gui/commands/invoke_handler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "gui/commands/invocation_test_support.hpp"
#include "gui/commands/main_window.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::gui::commands {
namespace {

namespace asio = boost::asio;
using test_support::Call;
using test_support::RecordedAnswer;
using test_support::RecordingInvocationShell;

class InvokeHandlerTest : public ::testing::Test {
 protected:
  // Comes before ctx, whose initialiser takes the executor from it.
  asio::io_context io;
  CommandContext ctx{io.get_executor(), state::new_app_state(),
                     std::make_shared<testing::RecordingAppHandle>(std::nullopt, std::nullopt)};

  // Starts the call, runs its task to the end and gives its one answer.
  std::pair<bool, std::string> answer(std::string name, nlohmann::json args) {
    Call call(std::move(name), std::move(args));
    // An unknown name gives false with an empty text, which differs from a rejection, whose text
    // is never empty.
    if (!invoke_handler(ctx, std::move(call.invocation))) return {false, {}};
    // Once run() has run out of work the context stays stopped, and a further run() would return
    // at once. Tests that call answer() several times depend on this restart.
    io.restart();
    io.run();
    EXPECT_EQ(call.answer->count(), 1U);
    if (!call.answer->resolved.empty()) return {true, call.answer->resolved.front()};
    return {false, call.answer->rejected.front()};
  }
};

TEST_F(InvokeHandlerTest, NamesMatchExactlyOrNotAtAll) {
  // The real name k8s_update_deployment_container_image has 37 characters; this one and the
  // variant with an added x have 38, so a lookup that compares only a prefix or trusts the length
  // is caught.
  const std::string thirty_eight(38, 'a');
  for (const std::string name : {"Stats", "stats ", "stat", "", " stats", "STATS", thirty_eight.c_str(),
                                  "k8s_update_deployment_container_imagex", "plugin:fs|exists"}) {
    Call call(name, nlohmann::json::object());
    EXPECT_FALSE(invoke_handler(ctx, std::move(call.invocation))) << name;
    io.restart();
    // Run although nothing should be queued, so that a task started by mistake would show itself
    // in the answer count.
    io.run();
    // Readable despite the std::move above, which is only a cast: an unknown name leaves the
    // invocation where it was.
    EXPECT_TRUE(call.invocation.unanswered()) << name;
    EXPECT_EQ(call.answer->count(), 0U) << name;
  }
  EXPECT_EQ(unknown_command_error("Stats"), R"("Command Stats not found")");
  EXPECT_NE(find_command("stats"), nullptr);
  EXPECT_NE(find_command("k8s_update_deployment_container_image"), nullptr);
  EXPECT_EQ(find_command("Stats"), nullptr);
}

TEST_F(InvokeHandlerTest, EveryListedNameIsKnownOnceAndBuilt) {
  std::set<std::string_view> seen;
  for (const CommandFamily& family : command_families()) {
    for (std::string_view name : family.names) {
      const CommandEntry* entry = find_command(name);
      ASSERT_NE(entry, nullptr) << name;
      EXPECT_EQ(entry->name, name);
      // The set spans the families, so a name listed in two of them fails here.
      EXPECT_TRUE(seen.insert(name).second) << name;
      // Built, with the wrapper of its mode only: the handler calls no other.
      if (entry->mode == CommandMode::Synchronous) {
        EXPECT_NE(entry->synchronous, nullptr) << name;
        EXPECT_EQ(entry->spawned, nullptr) << name;
      } else {
        EXPECT_NE(entry->spawned, nullptr) << name;
        EXPECT_EQ(entry->synchronous, nullptr) << name;
      }
    }
  }
  // The size of the whole table; adding or removing a command means changing this number.
  EXPECT_EQ(seen.size(), 347U);
  std::set<std::string_view> synchronous;
  for (std::string_view name : seen) {
    if (find_command(name)->mode == CommandMode::Synchronous) synchronous.insert(name);
  }
  // Named one by one, because a synchronous command runs on the caller's thread before the handler
  // returns; a new one has to be entered here.
  EXPECT_EQ(synchronous, (std::set<std::string_view>{"calculate_relative_path", "default_diagnostic_save_dir",
                                                       "detach_snap_overlay", "update_snap_overlay"}));
}

TEST_F(InvokeHandlerTest, SynchronousCommandsHaveAnsweredOnReturnSpawnedOnesInTheirTask) {
  Call sync("calculate_relative_path", {{"path", "a"}, {"base", "b"}});
  EXPECT_TRUE(invoke_handler(ctx, std::move(sync.invocation)));
  // From base b the path a is one step up and down again, hence "../a"; no io.run() was needed to
  // get it.
  EXPECT_EQ(sync.answer->resolved, std::vector<std::string>{R"("../a")"});

  Call spawned("k8s_can_i", nlohmann::json::object());
  EXPECT_TRUE(invoke_handler(ctx, std::move(spawned.invocation)));
  // Still unanswered on return: the wrapper runs only once the context does.
  EXPECT_EQ(spawned.answer->count(), 0U);
  io.run();
  EXPECT_EQ(spawned.answer->rejected,
            std::vector<std::string>{R"("command k8s_can_i missing required key clusterId")"});
}

TEST_F(InvokeHandlerTest, BuiltWrappersAnswerAndRefuseArgumentsWithTheShellsTexts) {
  // No stream is registered under this key, and stopping it still succeeds with "null".
  EXPECT_EQ(answer("stop_stream", {{"scope", "logs"}, {"id", "c1"}}), std::make_pair(true, std::string("null")));
  EXPECT_EQ(answer("validate_socket_path", {{"path", "/nonexistent/d.sock"}}),
            std::make_pair(true, std::string("false")));
  struct Case {
    std::string name;
    nlohmann::json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"stop_stream", {{"scope", "logs"}}, R"("command stop_stream missing required key id")"},
      {"stop_stream", {{"scope", "logs"}, {"id", 7}}, "\"invalid args `id` for command `stop_stream`: "},
      {"open_terminal", {{"containerId", "c1"}, {"shell", "sh"}}, R"("command open_terminal missing required key channel")"},
      {"open_terminal", {{"containerId", "c1"}, {"shell", "sh"}, {"channel", 3}},
       "\"invalid args `channel` for command `open_terminal`: not a channel handle\""},
      {"fleet_round_stream", nlohmann::json::object(), R"("command fleet_round_stream missing required key channel")"},
  };
  for (const Case& c : cases) {
    auto [ok, text] = answer(c.name, c.args);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(text.substr(0, c.error.size()), c.error) << c.name << ": " << text;
  }
}

// Two calls of one command, each of which finishes only once the other has
// started: they end only if neither waits for the other.
std::atomic<int> g_side_by_side_started{0};
asio::awaitable<std::string> meet_the_other_call(const CommandContext&, Invocation&) {
  ++g_side_by_side_started;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // Up to 5000 waits of at least 1 ms, so about five seconds. If calls ran one after the other,
  // the first would give up with "alone" and the test would fail without hanging.
  for (int i = 0; i < 5000 && g_side_by_side_started.load() < 2; ++i) {
    timer.expires_after(std::chrono::milliseconds(1));
    // Suspends the coroutine and so frees the single thread in io.run() for the other call to
    // start.
    co_await timer.async_wait(asio::use_awaitable);
  }
  co_return g_side_by_side_started.load() >= 2 ? "\"met\"" : "\"alone\"";
}

TEST_F(InvokeHandlerTest, SpawnedCallsRunSideBySide) {
  // A table of the test's own, so no test command has to enter the real one. The second entry has
  // no wrapper and is never called.
  constexpr auto table = sort_commands(std::array<CommandEntry, 2>{
      CommandEntry{"meet", CommandMode::Spawned, meet_the_other_call}, CommandEntry{"other"}});
  Call first("meet", nlohmann::json::object());
  Call second("meet", nlohmann::json::object());
  EXPECT_TRUE(dispatch_invocation(table, ctx, std::move(first.invocation)));
  EXPECT_TRUE(dispatch_invocation(table, ctx, std::move(second.invocation)));
  // A mere prefix of "meet" must not match. The null shell does no harm, as an unknown call is not
  // answered.
  EXPECT_FALSE(dispatch_invocation(table, ctx, Invocation("mee", {}, "main", nullptr)));
  io.run();
  EXPECT_EQ(first.answer->resolved, std::vector<std::string>{"\"met\""});
  EXPECT_EQ(second.answer->resolved, std::vector<std::string>{"\"met\""});
}

TEST(Invocation, IsAnsweredOnce) {
  auto answer = std::make_shared<RecordedAnswer>();
  Invocation invocation("stats", {}, "main", std::make_unique<RecordingInvocationShell>(answer));
  invocation.resolve("1");
  EXPECT_FALSE(invocation.unanswered());
  // Rejecting after resolving is refused too: both take the same shell, and it is gone after the
  // first answer. Nothing reaches the recorder, as the last check confirms.
  EXPECT_THROW(invocation.reject("2"), std::logic_error);
  EXPECT_EQ(answer->resolved, std::vector<std::string>{"1"});
  EXPECT_TRUE(answer->rejected.empty());
}

// A window event with scripted replies that notes whether the handler prevented the close and
// whether it asked for the window to be hidden.
class RecordingWindowEvent : public shell::WindowEvent {
 public:
  RecordingWindowEvent(bool close, std::string label, bool hides) : close_(close), label_(std::move(label)), hides_(hides) {}
  bool is_close_request() const override { return close_; }
  std::string_view window_label() const override { return label_; }
  void prevent_close() override { prevented = true; }
  bool hide_window() override {
    hide_asked = true;
    return hides_;
  }
  bool prevented = false, hide_asked = false;

 private:
  bool close_;
  std::string label_;
  bool hides_;
};

TEST(MainWindowClose, HidesTheMainWindowOnlyOnceTheTrayIsReady) {
  struct Case {
    bool tray, close;
    std::string label;
    bool hides, kept;
  };
  // Kept open only if the tray is ready, the event is a close request and the label is exactly
  // "main". The second case has the hiding fail and still expects the close to be prevented;
  // "Main" shows that case matters.
  const std::vector<Case> cases = {
      {true, true, "main", true, true},        {true, true, "main", false, true},
      {false, true, "main", true, false},      {true, true, "spotlight", true, false},
      {true, false, "main", true, false},      {true, true, "Main", true, false},
  };
  for (const Case& c : cases) {
    tray_ready.store(c.tray);
    RecordingWindowEvent event(c.close, c.label, c.hides);
    handle_main_window_event(event);
    EXPECT_EQ(event.prevented, c.kept) << c.label << c.tray << c.close;
    EXPECT_EQ(event.hide_asked, c.kept) << c.label << c.tray << c.close;
  }
  // The flag is global to the process, so it is put back for tests that run later.
  tray_ready.store(false);
}

}  // namespace
}  // namespace tidewharf::gui::commands
