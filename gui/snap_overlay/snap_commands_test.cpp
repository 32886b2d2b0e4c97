/*
 * Checks the commands at two levels. The first tests call update_snap_overlay and
 * detach_snap_overlay directly with FakeHost, which holds work back until run_queued, so what
 * fails at once and what waits for the event loop can be told apart. SnapOverlayCallTest goes
 * through invoke_handler with JSON arguments; there the desktop's host is null, so its command
 * calls show how arguments are read and answered, not window work. Its last test covers how
 * set_log_level governs the overlay's warnings.
 */
#include "gui/snap_overlay/snap_commands.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "gui/commands/invocation_test_support.hpp"
#include "gui/commands/invoke_handler.hpp"
#include "gui/snap_overlay/fake_overlay_windows_test_support.hpp"
#include "platform/logging.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::gui::snap_overlay {
namespace {

using test_support::FakeOverlayWindows;

// A desktop of a given build whose event loop runs handed work once the
// test lets it.
class FakeHost final : public SnapOverlayHost {
 public:
  explicit FakeHost(std::uint32_t build) : build_(build) {}
  std::uint32_t build_number() override { return build_; }
  NativeWindow native_window(std::string_view label) override {
    if (label != "main") throw shell::ShellError("no native window for " + std::string(label));
    return FakeOverlayWindows::kParent;
  }
  void run_on_main_thread(std::function<void()> work) override {
    if (loop_gone) throw shell::ShellError("the event loop has ended");
    queued.push_back(std::move(work));
  }
  OverlayWindows& windows() override { return fake; }
  void run_queued() {
    // The queue is swapped out first, so work that queues more work does not change the list being
    // walked; new entries wait for the next run.
    for (auto& w : std::exchange(queued, {})) w();
  }

  FakeOverlayWindows fake;
  std::vector<std::function<void()>> queued;
  bool loop_gone = false;

 private:
  std::uint32_t build_;
};

const auto kApp = std::make_shared<testing::RecordingAppHandle>(std::nullopt, std::nullopt);
constexpr SnapOverlayBounds kCallButton{100, 0, 46, 32};

TEST(SnapOverlayCommands, OnlySnapLayoutDesktopsAndRealGenerationsGetAnOverlay) {
  struct Case {
    const char* name;
    std::uint32_t build, generation;
    std::vector<std::string> log;
  };
  // Both limits are tested at their edge: build 22000 is itself accepted, and 2147483647 is the
  // last usable generation while 2147483648 is refused.
  const std::vector<Case> cases = {
      {"Windows 10", 19045, 1, {}},
      {"generation 0", 22000, 0, {}},
      {"negative as a signed number", 22631, 2147483648U, {}},
      {"first snap-layout build", 22000, 1, {"create #101 100,0 46x32", "show #101 100,0 46x32"}},
      {"largest generation", 22631, 2147483647U, {"create #101 100,0 46x32", "show #101 100,0 46x32"}},
  };
  for (const Case& c : cases) {
    FakeHost host(c.build);
    update_snap_overlay(&host, kApp, "main", kCallButton, c.generation);
    // The work waits for the event loop.
    EXPECT_TRUE(host.fake.take_log().empty()) << c.name;
    host.run_queued();
    EXPECT_EQ(host.fake.take_log(), c.log) << c.name;
  }
  // Detaching runs on every build; there is nothing to remove here.
  FakeHost old(19045);
  detach_snap_overlay(&old, "main", 1, true);
  old.run_queued();
  // With no property yet the stored state is generation 0, so retiring 1 writes 1 * 2 + 1 = 3,
  // even on a build where updates do nothing.
  EXPECT_EQ(old.fake.generation(), 3U);
  EXPECT_TRUE(old.fake.take_log().empty());
}

TEST(SnapOverlayCommands, NoNativeWindowOrNoEventLoopIsTheShellsError) {
  FakeHost host(22631);
  // Thrown by the handle lookup on the calling thread, before anything is queued.
  EXPECT_THROW(update_snap_overlay(&host, kApp, "spotlight", kCallButton, 1), shell::ShellError);
  EXPECT_THROW(detach_snap_overlay(&host, "spotlight", 1, false), shell::ShellError);
  host.loop_gone = true;
  // The handle lookup succeeds for this label, so here it is the handing over that throws.
  EXPECT_THROW(update_snap_overlay(&host, kApp, "main", kCallButton, 1), shell::ShellError);
  EXPECT_THROW(detach_snap_overlay(&host, "main", 1, false), shell::ShellError);
}

TEST(SnapOverlayCommands, HoverReachesEveryWindowAndAFailedSendIsIgnored) {
  auto app = std::make_shared<testing::RecordingAppHandle>(std::nullopt, std::nullopt);
  FakeHost host(22631);
  update_snap_overlay(&host, app, "main", kCallButton, 1);
  host.run_queued();
  // The record the fake kept for #101; calling its on_hover stands for the pointer entering and
  // leaving.
  OverlaySubclass& record = *host.fake.records.at(101);
  record.on_hover(true);
  record.on_hover(false);
  app->fail_emits(true);
  record.on_hover(true);
  std::vector<std::string> sent;
  for (const auto& e : app->events()) sent.push_back(e.window.value_or("*") + " " + e.event + " " + e.payload);
  // The third report fails to send: it leaves no event, and nothing is thrown out of on_hover. The
  // * marks an event sent without naming a window.
  EXPECT_EQ(sent, (std::vector<std::string>{"* window:snap-overlay-hover true", "* window:snap-overlay-hover false"}));
}

class SnapOverlayCallTest : public ::testing::Test {
 protected:
  // A synchronous call: answered by the time the handler returns.
  std::string call(const char* name, nlohmann::json args) {
    commands::test_support::Call c(name, std::move(args));
    EXPECT_TRUE(commands::invoke_handler(ctx, std::move(c.invocation)));
    // Exactly one answer is there although io has not been run, which is what makes the call
    // synchronous.
    EXPECT_EQ(c.answer->count(), 1U) << name;
    return c.answer->resolved.empty() ? "rejected " + c.answer->rejected.front() : c.answer->resolved.front();
  }
  boost::asio::io_context io;
  commands::CommandContext ctx{io.get_executor(), state::new_app_state(), kApp};
};

TEST_F(SnapOverlayCallTest, BoundsAreReadInEitherFormAndRefusedBeforeAnyWork) {
  struct Case {
    nlohmann::json bounds;
    std::string answer;
  };
  const std::string refused = "rejected \"invalid args `bounds` for command `update_snap_overlay`: ";
  // An object may list its fields in any order and carry extra ones such as dpi, while an array
  // must hold exactly four numbers. Fractions, numbers past the signed 32-bit range and plain
  // strings are refused.
  const std::vector<Case> cases = {
      {{{"x", 10}, {"y", 0}, {"width", 46}, {"height", 32}}, "null"},
      {{{"height", 32}, {"width", 46}, {"y", 0}, {"x", 10}, {"dpi", 2}}, "null"},
      {{10, 0, 46, 32}, "null"},
      {{{"x", 10}, {"y", 0}, {"width", 46}}, refused + "missing field `height`"},
      {{10, 0, 46}, refused},
      {{10, 0, 46, 32, 1}, refused},
      {{{"x", 10.5}, {"y", 0}, {"width", 46}, {"height", 32}}, refused},
      {{10, 0, 2147483648LL, 32}, refused},
      {"10,0,46,32", refused},
  };
  for (const Case& c : cases) {
    // Compares only the start of the answer, because most refusals leave the wording after the
    // prefix open.
    const std::string answer = call("update_snap_overlay", {{"bounds", c.bounds}, {"generation", 1}});
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << c.bounds.dump() << ": " << answer;
  }
  // rfind from position 0 can match only at the start, so 0 means the answer begins with this
  // text.
  EXPECT_EQ(call("update_snap_overlay", {{"bounds", {1, 2, 3, 4}}, {"generation", -1}}).rfind(
                "rejected \"invalid args `generation` for command `update_snap_overlay`: ", 0),
            0U);
  EXPECT_EQ(call("detach_snap_overlay", {{"generation", 2}, {"retire", true}}), "null");
  EXPECT_EQ(call("detach_snap_overlay", {{"generation", 2}}),
            R"(rejected "command detach_snap_overlay missing required key retire")");
}

TEST_F(SnapOverlayCallTest, LogLevelErrorSilencesTheOverlaysWarningsUntilRaised) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_pattern("%l %v");
  auto log = platform::module_logger("tidewharf_lib::window::snap_layout");
  log->sinks().push_back(sink);
  // Starts from new windows on both calls, so a create is attempted, and fails, each time.
  const auto failed_create = [] {
    FakeOverlayWindows windows;
    windows.fail.insert("create");
    apply_update(windows, FakeOverlayWindows::kParent, 1, kCallButton, [](bool) {});
  };
  const auto set_level = [this](const char* level) {
    commands::test_support::Call c("set_log_level", {{"level", level}});
    EXPECT_TRUE(commands::invoke_handler(ctx, std::move(c.invocation)));
    // restart clears the stopped state that a run leaves when it is out of work; without it the
    // run for the second level would return at once.
    io.restart();
    io.run();
  };
  set_level("error");
  failed_create();
  log->flush();
  // A copy of the text so far. The same stream then receives the second warning, so the comparison
  // at the end finds that one line alone.
  const std::string silenced = out.str();
  set_level("warn");
  failed_create();
  log->flush();
  // The sink refers to out, a local, so it must leave the shared logger before the test ends.
  log->sinks().pop_back();
  // Sets the level to info so that the warn chosen above does not carry over to later tests.
  spdlog::set_level(spdlog::level::info);
  EXPECT_EQ(silenced, "");
  EXPECT_EQ(out.str(), "warning failed to create the Windows snap overlay\n");
}

}  // namespace
}  // namespace tidewharf::gui::snap_overlay
