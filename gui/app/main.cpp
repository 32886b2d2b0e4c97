// The desktop program: prepares its database before anything else runs,
// builds the application context on its own large-stack thread, starts the
// asynchronous runtime and hands the main thread to the GTK shell until the
// program ends; then, in the instance that set up, the shutdown sequence
// runs.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/async/process_exit.hpp"
#include "core/db/baseline.hpp"
#include "gui/assets/asset_provider.hpp"
#include "gui/assets/frontend_assets.hpp"
#include "gui/commands/invoke_handler.hpp"
#include "gui/commands/main_window.hpp"
#include "gui/commands/plugin_invoke.hpp"
#include "gui/context/command_check.hpp"
#include "gui/context/generate_context.hpp"
#include "gui/ipc/server.hpp"
#include "gui/lifecycle/log_sinks.hpp"
#include "gui/lifecycle/paths.hpp"
#include "gui/lifecycle/setup.hpp"
#include "gui/lifecycle/shutdown.hpp"
#include "gui/lifecycle/startup.hpp"
#include "gui/plugins/plugin_services.hpp"
#include "gui/shell/gtk/gtk_shell.hpp"
#include "gui/state/app_state.hpp"
#include "gui/tray/tray.hpp"
#include "platform/descriptor_limit.hpp"
#include "platform/logging.hpp"

namespace asio = boost::asio;
namespace gui = tidewharf::gui;

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

// The asynchronous runtime the commands, the endpoint and the set-up's
// services run on.
class Runtime {
 public:
  explicit Runtime(unsigned threads) : io_(std::make_unique<asio::io_context>()), guard_(asio::make_work_guard(*io_)) {
    for (unsigned i = 0; i < threads; ++i) {
      threads_.emplace_back([this] {
        io_->run();
        std::lock_guard lock(mutex_);
        ++ended_;
        ended_changed_.notify_all();
      });
    }
  }
  ~Runtime() {
    stop_threads();
    // Work that outlived the drain still holds coroutine frames whose
    // destructors would reach the runtime's services as they are torn
    // down; the process is ending and takes that memory with it.
    if (abandoned_) static_cast<void>(io_.release());
  }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  asio::any_io_executor executor() { return io_->get_executor(); }
  // Runs `task` on the runtime and blocks until it ends; its failure is
  // rethrown here.
  void block_on(asio::awaitable<void> task) { asio::co_spawn(*io_, std::move(task), asio::use_future).get(); }
  // The last step of the exit, once every long task was stopped: lets what
  // is still on the runtime (commands in flight, the readers the stopped
  // tasks let go) finish, and waits up to `bound` for it to run out of
  // work. Whether it did; either way its threads have ended on return, so
  // nothing runs on it while the program's objects go.
  bool drain(std::chrono::milliseconds bound) {
    guard_.reset();
    {
      std::unique_lock lock(mutex_);
      abandoned_ = !ended_changed_.wait_for(lock, bound, [this] { return ended_ == threads_.size(); });
    }
    stop_threads();
    return !abandoned_;
  }

 private:
  void stop_threads() {
    guard_.reset();
    io_->stop();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

  std::unique_ptr<asio::io_context> io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ended_changed_;
  std::size_t ended_ = 0;
  bool abandoned_ = false;
};

// What is left on the runtime once the shutdown sequence has run is given
// this long to end.
constexpr std::chrono::milliseconds kRuntimeDrainBound{2000};

bool switch_on(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string(value) == "1";
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: the Local Domain proxy's budget is reckoned
  // from the limit in force.
  tidewharf::platform::raise_descriptor_limit();
  std::filesystem::path db;
  try {
    db = gui::lifecycle::gui_database_path();
  } catch (const gui::shell::ShellPathError& e) {
    fatal(e.what());
  }
  try {
    gui::lifecycle::create_parent_dir(db);
  } catch (const std::filesystem::filesystem_error& e) {
    fatal(std::string("create tidewharf.db parent dir: ") + e.what());
  }
  try {
    tidewharf::core::db::run_db_migrations(db);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "FATAL: tidewharf.db reconciler failed: %s\n", e.what());
    return 1;
  }
  const std::filesystem::path data_dir = db.parent_path();
  const auto log_pages = gui::lifecycle::init_gui_logging(gui::lifecycle::gui_log_file(data_dir));

  std::optional<gui::context::AppContext> context;
  try {
    context.emplace(gui::context::generate_context_on_thread(
        gui::assets::embedded_asset_provider(gui::assets::frontend_assets()),
        gui::assets::context_icon(gui::assets::frontend_window_icon())));
  } catch (const gui::context::ContextPanic& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return gui::context::kContextPanicExitCode;
  } catch (const gui::context::ContextThreadError& e) {
    fatal(e.what());
  }

  Runtime runtime(std::max(2u, std::thread::hardware_concurrency()));
  gui::state::AppState state = gui::state::new_app_state();
  gui::ipc::IpcRuntimeState ipc;
  gui::plugins::PluginServices services;

  auto shell = std::make_shared<gui::shell::gtk::GtkShell>(gui::shell::gtk::ShellOptions{
      context->assets.get(), data_dir, switch_on("TIDEWHARF_GUI_TEST_CONSOLE"), switch_on("TIDEWHARF_GUI_AUTOMATION")});
  log_pages->attach([weak = std::weak_ptr<gui::shell::gtk::GtkShell>(shell)](std::string_view event,
                                                                          std::string_view payload) {
    if (const auto live = weak.lock()) live->emit_all(event, payload);
  });
  const gui::commands::CommandContext commands{runtime.executor(), state, shell};
  const gui::commands::PluginCallHost plugin_host{context->authority, services};

  gui::shell::gtk::ShellHooks hooks;
  // Only the first instance sets up; a second start hands its command line
  // over and has started no service to stop.
  bool set_up = false;
  hooks.setup = [&] {
    set_up = true;
    gui::lifecycle::setup_app(shell, state, ipc, runtime.executor());
  };
  hooks.invoke = [&](gui::commands::Invocation&& invocation) {
    // Each handler leaves a call it does not know untouched.
    if (gui::commands::invoke_handler(commands, std::move(invocation))) return;
    if (gui::commands::invoke_plugin_call(commands, plugin_host, std::move(invocation))) return;
    invocation.reject(gui::commands::unknown_command_error(invocation.name()));
  };
  hooks.admit = [&](const std::string& name, const std::string& window_label) {
    static_cast<void>(gui::context::check_plugin_call(context->authority, name, window_label));
  };
  hooks.exit_requested = [&](gui::shell::ExitRequest& request) {
    return gui::lifecycle::allow_exit(state, request, runtime.executor());
  };

  const int code = shell->run(argc, argv, std::move(hooks));
  log_pages->detach();
  if (set_up) runtime.block_on(gui::lifecycle::shutdown_services(ipc, gui::state::clone_app_state(state)));
  if (!runtime.drain(kRuntimeDrainBound)) {
    tidewharf::platform::module_logger("tidewharf_lib")
        ->warn("The asynchronous runtime still had work {} ms after the shutdown; it is stopped as it stands",
               kRuntimeDrainBound.count());
  }
  if (code == gui::shell::kRestartExitCode) {
    // The new program takes over the same command line; the bus name and
    // the endpoint were released above. Nothing of this one is destroyed,
    // so blocking work still running cannot hold it. It starts with the
    // descriptor limit this one started with, so it raises it again and
    // hands the same one to its children.
    try {
      tidewharf::platform::restore_descriptor_limit();
    } catch (const std::system_error& e) {
      tidewharf::platform::module_logger("tidewharf_lib")
          ->warn("The restarted program starts with the raised descriptor limit: {}", e.what());
    }
    execv("/proc/self/exe", argv);
    fatal(std::string("restart: ") + std::strerror(errno));
  }
  // The drain has had its bound: blocking work still running then (a
  // command's file step that hangs) ends the program here instead of
  // holding its exit where the static pools join their threads.
  tidewharf::core::async::exit_unless_work_ends(code, std::chrono::steady_clock::now());
  return code;
}
