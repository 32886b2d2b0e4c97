#include "gui/commands/engine/stale_helpers.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "platform/logging.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Only helpers this test made carry its label, so the clean-up never meets
// those of tests running beside it.
const std::string kCleanupLabel = "tw.gbk.cleanup";
const std::string kCleanupValue = std::to_string(::getpid());

// A container with the labels, started when asked; its Created second.
std::int64_t make_labelled(const testing::TestEngine& engine, const std::string& name, json labels, bool start) {
  labels[kCleanupLabel] = kCleanupValue;
  json body{{"Image", testing::kTestImage}, {"Cmd", {"sleep", "600"}}, {"Labels", labels}};
  auto created = testing::engine_request(engine, "POST", "/containers/create?name=" + name, body.dump());
  EXPECT_EQ(created.status, 201) << created.body;
  if (start) testing::engine_request(engine, "POST", "/containers/" + name + "/start");
  return json::parse(testing::engine_request(engine, "GET", "/containers/json?all=true&filters=" +
                                                                 std::string("%7B%22name%22%3A%5B%22") + name + "%22%5D%7D")
                         .body)[0]["Created"]
      .get<std::int64_t>();
}

bool exists(const testing::TestEngine& engine, const std::string& name) {
  return testing::engine_request(engine, "GET", "/containers/" + name + "/json").status == 200;
}

TEST(StaleHelperCleanup, RemovesOnlyHelpersFromBeforeTheStart) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  const std::string prefix = "tw-gbk-stale-" + kCleanupValue + "-";
  const std::vector<std::string> names = {prefix + "browser", prefix + "backup", prefix + "not-helper", prefix + "new"};
  std::int64_t last = make_labelled(engine, names[0], {{"tidewharf.volume-browser", "true"}}, false);
  last = std::max(last, make_labelled(engine, names[1], {{"tidewharf.backup", "true"}}, true));
  last = std::max(last, make_labelled(engine, names[2], {{"tidewharf.backup", "false"}}, false));
  // The engine counts whole seconds: the program starts in a later one.
  while (std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() <=
         last) {
    std::this_thread::sleep_for(20ms);
  }
  const auto started = std::chrono::system_clock::now();
  make_labelled(engine, names[3], {{"tidewharf.backup", "true"}}, true);

  testing::run_async(cleanup_stale_helpers_task(engine.docker_host, {started, {kCleanupLabel + "=" + kCleanupValue}}));
  EXPECT_FALSE(exists(engine, names[0])) << "stopped volume-browser helper";
  EXPECT_FALSE(exists(engine, names[1])) << "running backup helper";
  EXPECT_TRUE(exists(engine, names[2])) << "tidewharf.backup=false is no helper";
  EXPECT_TRUE(exists(engine, names[3])) << "made after the start";
  for (const auto& name : names) testing::engine_request(engine, "DELETE", "/containers/" + name + "?force=true");
}

TEST(StaleHelperCleanup, ADeadEngineGivesBothWarningsInOrder) {
  testing::TempDir dir("tw-gbk-dead");
  testing::ScopedEnv host("DOCKER_HOST", "unix://" + (dir / "none.sock").string());
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_pattern("%l %v");
  auto log = platform::module_logger("tidewharf_lib");
  log->sinks().push_back(sink);
  boost::asio::io_context io;
  start_cleanup_stale_helpers_task(io.get_executor(), std::chrono::system_clock::now());
  io.run();
  log->flush();
  log->sinks().pop_back();
  const std::string text = out.str();
  const auto browsers = text.find("warning Failed to cleanup stale volume browsers: ");
  const auto backups = text.find("warning Failed to cleanup stale backup helpers: ");
  ASSERT_NE(browsers, std::string::npos) << text;
  ASSERT_NE(backups, std::string::npos) << text;
  EXPECT_LT(browsers, backups);
  EXPECT_NE(text.find("none.sock", backups), std::string::npos) << "the engine client's own text: " << text;
}

}  // namespace
}  // namespace tidewharf::gui::commands
