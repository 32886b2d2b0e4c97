#include "gui/commands/plugin_invoke.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <boost/asio/io_context.hpp>

#include "gui/commands/invocation_test_support.hpp"
#include "gui/context/context_test_support.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::commands {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using test_support::Call;

// The path from the front-end's call to a plug-in command: the context's
// check for the window, then the command with the admitting grant's scope,
// which here is the home folder less the data folder's secrets.
class PluginInvokeTest : public ::testing::Test {
 protected:
  testing::TempDir home{"tw-plugin-invoke"};
  testing::ScopedEnv home_env{"HOME", home.path().string()};
  testing::ScopedEnv data_env{"XDG_DATA_HOME", (home / ".local/share").string()};
  fs::path data = home / ".local/share/app.tidewharf";
  asio::io_context io;
  CommandContext ctx{io.get_executor(), state::new_app_state(), std::make_shared<testing::RecordingAppHandle>(data, std::nullopt)};
  plugins::PluginServices services;
  PluginCallHost host{context::test_support::test_context().authority, services};

  // Whether it was a plug-in call, and its one answer (resolved or the
  // rejection's JSON text).
  std::pair<bool, std::string> answer(std::string name, nlohmann::json args, std::string window = "main") {
    Call call(std::move(name), std::move(args), std::move(window));
    if (!invoke_plugin_call(ctx, host, std::move(call.invocation))) return {false, {}};
    io.restart();
    io.run();
    EXPECT_EQ(call.answer->count(), 1U);
    if (!call.answer->resolved.empty()) return {true, call.answer->resolved.front()};
    return {false, call.answer->rejected.front()};
  }
};

TEST_F(PluginInvokeTest, AdmittedCallsRunWithTheGrantsScopeRefusedOnesAnswerAtOnce) {
  fs::create_directories(data / "secrets");
  std::ofstream(home / "notes.txt") << "hello";
  std::ofstream(data / "ipc.json") << "{}";
  std::ofstream(data / "secrets" / "key") << "k";

  EXPECT_EQ(answer("plugin:fs|exists", {{"path", (home / "notes.txt").string()}}), std::make_pair(true, std::string("true")));
  EXPECT_EQ(answer("plugin:fs|read_text_file", {{"path", (home / "notes.txt").string()}}).first, true);

  // The context's deny entries reach the matcher: the endpoint files and
  // the secrets stay out of reach, however the path is written.
  for (const fs::path& p : {data / "ipc.json", data / "secrets" / "key", home / ".local/share/app.tidewharf/../app.tidewharf/ipc.json"}) {
    const auto [ok, text] = answer("plugin:fs|read_text_file", {{"path", p.string()}});
    EXPECT_FALSE(ok) << p;
  }

  // Not admitted for that window, or not a grant at all: the check's text,
  // and no command ran.
  EXPECT_EQ(answer("plugin:fs|exists", {{"path", home.path().string()}}, "other"),
            std::make_pair(false, nlohmann::json("fs.exists not allowed on window \"other\"").dump()));
  EXPECT_EQ(answer("plugin:global-shortcut|register", {{"shortcut", "Ctrl+K"}}).first, false);

  // Argument refusals keep the shell's texts.
  const auto missing = answer("plugin:fs|exists", nlohmann::json::object());
  EXPECT_FALSE(missing.first);
  EXPECT_NE(missing.second.find("missing required key path"), std::string::npos) << missing.second;

  EXPECT_FALSE(answer("list_container", {}).first);
}

}  // namespace
}  // namespace tidewharf::gui::commands
