/*
 * Checks the shortcut reader against real files and the signal watcher against a real SIGTERM
 * raised in the test process. The shell is a recording one, so an exit request becomes a stored
 * code instead of ending the program.
 */
#include "gui/lifecycle/startup.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::gui::lifecycle {
namespace {

namespace asio = boost::asio;
using testing::RecordingAppHandle;
using testing::TempDir;

TEST(SpotlightShortcut, ReadFromPersistJsonOrTheDefault) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, "Ctrl+;"},
      {"set", R"({"persist":{"spotlightShortcut":"Alt+Space","theme":"dark"}})", "Alt+Space"},
      {"a number", R"({"persist":{"spotlightShortcut":7}})", "Ctrl+;"},
      {"not JSON", "{persist", "Ctrl+;"},
      {"no key", R"({"persist":{"theme":"dark"}})", "Ctrl+;"},
      {"persist not an object", R"({"persist":"Alt+Space"})", "Ctrl+;"},
      {"top level an array", R"([{"persist":{"spotlightShortcut":"Alt+Space"}}])", "Ctrl+;"},
  };
  for (const Case& c : cases) {
    TempDir dir("tw-persist");
    const auto file = dir.path() / "persist.json";
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // read.
    if (c.file) std::ofstream(file) << *c.file;
    EXPECT_EQ(read_spotlight_shortcut(file), c.expected) << c.name;
  }
}

TEST(ShutdownSignal, SigtermAsksTheShellToExitWithZero) {
  auto app = std::make_shared<RecordingAppHandle>(std::nullopt, std::nullopt);
  asio::io_context io;
  asio::co_spawn(io, watch_shutdown_signal(app), asio::detached);
  // Runs the watcher up to its wait, so the signal finds its handler.
  io.poll();
  // Without the handler installed by the poll above, the default action of SIGTERM would kill the
  // test process.
  ASSERT_EQ(::raise(SIGTERM), 0);
  // Returns once the watcher has finished, as no other work is left.
  io.run();
  EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
}

}  // namespace
}  // namespace tidewharf::gui::lifecycle
