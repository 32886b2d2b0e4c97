/*
 * Runs the whole set-up over a recording shell and compares the order of everything it did with
 * one expected list. The steps are replaced by recorders that write to the same Timeline as the
 * shell calls, so windows, shortcut, tray and steps appear in a single sequence. Only the local
 * endpoint is real, unless a case makes it fail. A SetupRun owns all of this for one start and
 * shuts the services down when it goes. The failure tests then need only say how far along the
 * list the set-up got, while the last two look at the shortcut and the deep links.
 */
#include "gui/lifecycle/setup.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/rpc/local_api_error.hpp"
#include "gui/commands/main_window.hpp"
#include "gui/lifecycle/lifecycle_test_support.hpp"
#include "gui/lifecycle/shutdown.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::gui::lifecycle {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using test_support::CapturedLog;
using test_support::RuntimeThread;
using testing::TempDir;

// One list of everything the set-up did, steps and shell alike, in order.
class Timeline {
 public:
  // Notes come from the test's thread and from the runtime's, since the awaited steps write theirs
  // inside a coroutine; hence the lock.
  void note(std::string what) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(what));
  }
  // Returns a copy made under the lock, so a test can compare it while tasks may still be running.
  std::vector<std::string> items() const {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> items_;
};

// Notes each call before passing it on. A call that then fails is therefore in the list too, and
// the step counts of the failure cases include the failing call.
class TimelineApp final : public testing::RecordingAppHandle {
 public:
  TimelineApp(Timeline& timeline, std::optional<fs::path> data, std::optional<fs::path> resources)
      : RecordingAppHandle(std::move(data), std::move(resources)), timeline_(timeline) {}
  std::shared_ptr<shell::AppWindow> create_window(const shell::WindowSpec& spec) override {
    timeline_.note("window " + spec.label);
    return RecordingAppHandle::create_window(spec);
  }
  void listen(std::string_view event, std::function<void(std::string_view)> handler) override {
    timeline_.note("listen " + std::string(event));
    RecordingAppHandle::listen(event, std::move(handler));
  }
  void set_global_shortcut_handler(std::function<void(shell::ShortcutState)> handler) override {
    timeline_.note("shortcut");
    RecordingAppHandle::set_global_shortcut_handler(std::move(handler));
  }
  std::shared_ptr<shell::TrayIcon> create_tray(shell::TraySpec spec) override {
    timeline_.note("tray");
    return RecordingAppHandle::create_tray(std::move(spec));
  }

 private:
  Timeline& timeline_;
};

// The body of the steps that are started and left to run: it ends at once, so nothing lingers in
// the long tasks.
asio::awaitable<void> setup_test_idle() { co_return; }

// Every step a recorder; the local endpoint is the real one unless
// `ipc_fails`.
struct SetupRun {
  TempDir data{"tw-setup-data"};
  TempDir resources{"tw-setup-res"};
  // Declared before the app, which holds a reference to it, so it is also destroyed after it.
  Timeline timeline;
  std::shared_ptr<TimelineApp> app;
  state::AppState state = state::new_app_state();
  ipc::IpcRuntimeState ipc;
  // Declared after the timeline, the app and the state, so the thread goes before the things its
  // tasks use.
  RuntimeThread runtime;
  SetupSteps steps;
  std::optional<fs::path> rootfs_seen;
  bool ipc_fails = false;

  // Without a folder the recording shell throws ShellPathError when asked for it, which is how the
  // missing-folder tests are arranged. The steps capture `this`, so a SetupRun has to stay where
  // it was built.
  explicit SetupRun(bool with_data = true, bool with_resources = true) {
    // The flag is global to the program and would otherwise carry over from the previous run.
    commands::tray_ready.store(false);
    app = std::make_shared<TimelineApp>(timeline, with_data ? std::optional<fs::path>(data.path()) : std::nullopt,
                                        with_resources ? std::optional<fs::path>(resources.path()) : std::nullopt);
    // A coroutine: the note is written when the set-up awaits it on the runtime. The captured
    // `this` is read from the closure, which stays alive in `steps` meanwhile.
    steps.daemon_bootstrap = [this](AppPtr, state::AppState, fs::path) -> asio::awaitable<void> {
      timeline.note("daemon_bootstrap");
      co_return;
    };
    steps.wsl_runtime = [this](const fs::path& dir, const fs::path& rootfs) {
      timeline.note("wsl_runtime");
      // Kept for the test, because the path is worked out by setup_app from the resource folder
      // and appears nowhere else.
      rootfs_seen = rootfs;
      return state::WslRuntime({dir, rootfs, {}}, nullptr);
    };
    // Not a coroutine: the note is written when setup_app calls the step, not when the task gets
    // its turn. This keeps the order of the started tasks the same in each run. The text also
    // tells whether the runtime was already installed in the state.
    steps.recover_wsl_daemon = [this](state::WslRuntime) {
      timeline.note(state.wsl_runtime_slot->value ? "recover_wsl_daemon (installed)" : "recover_wsl_daemon");
      return setup_test_idle();
    };
    steps.remove_interrupted_exports = [this](const fs::path&) { timeline.note("remove_interrupted_exports"); };
    steps.start_ipc_server = [this](AppPtr shell, state::AppState s) -> asio::awaitable<ipc::IpcServerHandle> {
      timeline.note("start_ipc_server");
      // Thrown after the note and inside the coroutine, so it reaches setup_app through the future
      // as a real failure to start would.
      if (ipc_fails) throw core::rpc::LocalApiError::io("address in use");
      co_return co_await ipc::start_ipc_server(std::move(shell), std::move(s));
    };
    steps.recover_tunnels = [this](fs::path, state::AppState) -> asio::awaitable<void> {
      timeline.note("recover_tunnels");
      co_return;
    };
    steps.apps_startup_maintenance = [this](AppPtr) {
      timeline.note("apps_startup_maintenance");
      return setup_test_idle();
    };
    steps.local_domains_startup = [this](AppPtr, state::AppState) {
      timeline.note("local_domains_startup");
      return setup_test_idle();
    };
    steps.watch_shutdown_signal = [this](AppPtr) {
      timeline.note("watch_shutdown_signal");
      return setup_test_idle();
    };
    steps.events_monitor = [this](AppPtr, state::AppState) {
      timeline.note("events_monitor");
      return setup_test_idle();
    };
    steps.idle_forward_cleanup = [this](state::AppState) {
      timeline.note("idle_forward_cleanup");
      return setup_test_idle();
    };
    steps.tunnel_exit_watch = [this](state::AppState) {
      timeline.note("tunnel_exit_watch");
      return setup_test_idle();
    };
    steps.recover_interrupted_backups = [this](AppPtr, state::AppState) {
      timeline.note("recover_interrupted_backups");
      return setup_test_idle();
    };
    steps.start_cleanup_stale_helpers = [this](const asio::any_io_executor&) { timeline.note("cleanup_stale_helpers"); };
  }
  // Runs after a failed set-up as well, so an endpoint or a task that did start is stopped while
  // the runtime thread still exists.
  ~SetupRun() { runtime.run(shutdown_services(ipc, state)); }

  void setup(bool skip_shortcut = false) { setup_app(app, state, ipc, runtime.executor(), steps, skip_shortcut); }
};

// The complete sequence, 19 entries. A set-up that ends early has to leave an exact beginning of
// this list, so a new or moved step changes the counts in the failure cases too.
const std::vector<std::string> kFullSetup = {
    "window main",
    "listen deep-link://new-url",
    "daemon_bootstrap",
    "wsl_runtime",
    "recover_wsl_daemon (installed)",
    "remove_interrupted_exports",
    "start_ipc_server",
    "apps_startup_maintenance",
    "local_domains_startup",
    "watch_shutdown_signal",
    "window spotlight",
    "shortcut",
    "tray",
    "recover_tunnels",
    "events_monitor",
    "idle_forward_cleanup",
    "tunnel_exit_watch",
    "recover_interrupted_backups",
    "cleanup_stale_helpers",
};

// Beyond the order, this checks what remains afterwards: the endpoint's file in the data folder, a
// visible main window, a hidden palette, the tray with its flag set and the default shortcut. A
// clean start logs nothing at the captured target.
TEST(SetupApp, RunsItsStepsInOrderAndLeavesTheServicesInPlace) {
  CapturedLog log({"tidewharf_lib"});
  SetupRun run;
  run.setup();
  EXPECT_EQ(run.timeline.items(), kFullSetup);
  EXPECT_EQ(run.rootfs_seen, run.resources.path() / "resources" / "alpine-rootfs.tar.gz");
  EXPECT_TRUE(fs::exists(run.data.path() / ipc::kIpcFileName));
  // In order of creation, so the first is the main window and the second the palette.
  const auto windows = run.app->created_windows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_TRUE(windows[0].visible);
  EXPECT_FALSE(windows[1].visible) << "the palette waits for its shortcut";
  EXPECT_TRUE(commands::tray_ready.load());
  EXPECT_NE(run.app->tray("main-tray"), nullptr);
  EXPECT_EQ(run.app->shortcuts().registered(), (std::set<std::string>{"<Control>semicolon"}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

// Tray and shortcut failures are logged and all 19 entries appear. The others throw, and
// steps_done counts the failing call itself: 1 for the main window, 7 for the endpoint, 11 for the
// palette. Nothing is logged for those, as the exception carries the message.
TEST(SetupApp, EachFailureEndsTheStartOrIsLoggedAndPassedOver) {
  struct Case {
    const char* name;
    std::function<void(SetupRun&)> arrange;
    std::string thrown;  // empty: the set-up completes
    std::size_t steps_done;
    std::vector<std::string> logged;
    bool tray_ready;
  };
  const std::size_t all = kFullSetup.size();
  const std::vector<Case> cases = {
      {"the tray cannot be made", [](SetupRun& r) { r.app->fail_tray_creation(true); }, "", all,
       {"error|tidewharf_lib|Failed to initialize system tray: no status notifier host"}, false},
      {"another program holds the shortcut", [](SetupRun& r) { r.app->shortcuts().take("<Control>semicolon"); }, "",
       all,
       {"warning|tidewharf_lib|Failed to register spotlight shortcut: the keys \"<Control>semicolon\" are held by "
        "another program"},
       true},
      {"the local endpoint cannot start", [](SetupRun& r) { r.ipc_fails = true; }, "address in use", 7, {}, false},
      {"the main window cannot be made", [](SetupRun& r) { r.app->fail_window_creation("main"); },
       "cannot create main", 1, {}, false},
      {"the palette cannot be made", [](SetupRun& r) { r.app->fail_window_creation("spotlight"); },
       "cannot create spotlight", 11, {}, false},
  };
  for (const Case& c : cases) {
    CapturedLog log({"tidewharf_lib"});
    SetupRun run;
    // Arranged after construction and before the set-up, since the failures are switched on in the
    // app or the run that the constructor made.
    c.arrange(run);
    std::string thrown;
    try {
      run.setup();
    } catch (const std::exception& e) {
      thrown = e.what();
    }
    // An empty expected text is found in any string, so this line alone would pass for an
    // unexpected exception; the next one requires that something was thrown exactly when the case
    // says so.
    EXPECT_NE(thrown.find(c.thrown), std::string::npos) << c.name << ": " << thrown;
    EXPECT_EQ(thrown.empty(), c.thrown.empty()) << c.name << ": " << thrown;
    const auto done = run.timeline.items();
    // Compares with the first steps_done entries: 7 gives the list up to and including
    // "start_ipc_server".
    EXPECT_EQ(done, std::vector<std::string>(kFullSetup.begin(), kFullSetup.begin() + c.steps_done)) << c.name;
    EXPECT_EQ(log.lines(), c.logged) << c.name;
    // For a start that ended early this is the value the constructor reset, since the tray comes
    // after each of those failures.
    EXPECT_EQ(commands::tray_ready.load(), c.tray_ready) << c.name;
  }
}

// The data folder is first asked for after the deep-link listener, so without it two entries
// remain. The resource folder is needed only for the WSL root file system, so the daemon bootstrap
// has already run by then, but the endpoint has not written its file.
TEST(SetupApp, FoldersTheShellCannotNameEndTheStart) {
  {
    SetupRun run(/*with_data=*/false, /*with_resources=*/true);
    EXPECT_THROW(run.setup(), shell::ShellPathError);
    EXPECT_EQ(run.timeline.items(), (std::vector<std::string>{"window main", "listen deep-link://new-url"}));
  }
  {
    SetupRun run(/*with_data=*/true, /*with_resources=*/false);
    EXPECT_THROW(run.setup(), shell::ShellPathError);
    EXPECT_EQ(run.timeline.items(),
              (std::vector<std::string>{"window main", "listen deep-link://new-url", "daemon_bootstrap"}));
    EXPECT_FALSE(fs::exists(run.data.path() / ipc::kIpcFileName));
  }
}

// A missing file, broken JSON, a value of the wrong type and a text that is no shortcut all lead
// to the default keys without a warning. A valid text is registered in the shell's notation:
// "Alt+Space" becomes "<Alt>space".
TEST(SetupApp, ThePaletteShortcutComesFromPersistJsonOrIsTheDefaultWithoutAMessage) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    std::set<std::string> registered;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, {"<Control>semicolon"}},
      {"a number", R"({"persist":{"spotlightShortcut":7}})", {"<Control>semicolon"}},
      {"not JSON", "{persist", {"<Control>semicolon"}},
      {"a text that is no shortcut", R"({"persist":{"spotlightShortcut":"Ctrl+KK"}})", {"<Control>semicolon"}},
      {"set", R"({"persist":{"spotlightShortcut":"Alt+Space"}})", {"<Alt>space"}},
  };
  for (const Case& c : cases) {
    CapturedLog log({"tidewharf_lib"});
    SetupRun run;
    // Written before the set-up, which reads the file once while registering the shortcut.
    if (c.file) std::ofstream(run.data.path() / "persist.json") << *c.file;
    run.setup();
    EXPECT_EQ(run.app->shortcuts().registered(), c.registered) << c.name;
    EXPECT_EQ(log.lines(), std::vector<std::string>{}) << c.name;
    // The shortcut shows the palette.
    run.app->press_shortcut();
    EXPECT_TRUE(run.app->window("spotlight")->visible()) << c.name;
  }
  // Skipping the shortcut leaves no keys registered, but the palette window is made all the same.
  SetupRun skipped;
  skipped.setup(/*skip_shortcut=*/true);
  EXPECT_TRUE(skipped.app->shortcuts().registered().empty());
  EXPECT_NE(skipped.app->window("spotlight"), nullptr);
}

// A list of one or more strings brings the window forward, and two links do so once, not twice. An
// empty list, an object, a list holding a number and text that is not JSON do nothing at all.
TEST(SetupApp, ADeepLinkBringsTheMainWindowForward) {
  struct Case {
    const char* payload;
    std::vector<std::string> operations;
  };
  const std::vector<std::string> forward = {"main:show", "main:unminimize", "main:set_focus"};
  const std::vector<Case> cases = {
      {R"(["tidewharf://open/x"])", forward},
      {R"(["tidewharf://a","tidewharf://b"])", forward},
      {"[]", {}},
      {R"({"url":"tidewharf://x"})", {}},
      {"[1]", {}},
      {"not json", {}},
  };
  for (const Case& c : cases) {
    SetupRun run;
    run.setup();
    // Hidden first, as it would be when the user had closed it to the background; this operation
    // is recorded too, hence the count taken after it.
    run.app->window("main")->hide();
    const std::size_t before = run.app->window_operations().size();
    run.app->fire("deep-link://new-url", c.payload);
    const auto ops = run.app->window_operations();
    // Only the operations added since the count are compared, which leaves out those of the set-up
    // and the hide.
    EXPECT_EQ(std::vector<std::string>(ops.begin() + static_cast<std::ptrdiff_t>(before), ops.end()), c.operations)
        << c.payload;
  }
  // A window that fails each operation still gets all three tried.
  SetupRun run;
  run.setup();
  // Switched on after the set-up, so only the handler's calls fail. The window records them even
  // so, and all three in order show that one failure does not stop the next call.
  run.app->window("main")->fail_all(true);
  const std::size_t before = run.app->window_operations().size();
  run.app->fire("deep-link://new-url", R"(["tidewharf://x"])");
  const auto ops = run.app->window_operations();
  EXPECT_EQ(std::vector<std::string>(ops.begin() + static_cast<std::ptrdiff_t>(before), ops.end()), forward);
}

}  // namespace
}  // namespace tidewharf::gui::lifecycle
