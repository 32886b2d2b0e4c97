// The tunnel commands end to end: the program, a daemon it starts, the test
// engine and the tunnel executable's stand-in.

#include <gtest/gtest.h>

#include "cli/engine_test_support.hpp"
#include "cli/process_test_support.hpp"
#include "testing/cloudflared_stand_in.hpp"
#include "testing/published_web.hpp"

namespace tidewharf::cli {
namespace {

using nlohmann::json;
using test::CliHome;
using test::error_line;

TEST(TunnelCommands, CreateWithoutYesStartsNoDaemon) {
  CliHome home;
  const auto run = home.run({"tunnel", "create", "web", "--host-port", "8080"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(error_line(run).value("message", ""), "tunnel create requires --yes") << run.err;
  EXPECT_TRUE(home.live_daemons().empty());
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "daemon-ipc.json"));
}

class TunnelEngineCommands : public test::EngineCommands {};

TEST_F(TunnelEngineCommands, InstallCreateListAndClose) {
  testing::install_stand_in(home_.data_dir() / "bin");
  const auto install = ok({"tunnel", "install"});
  EXPECT_EQ(install.out, "installed " + (home_.data_dir() / "bin" / "cloudflared").string() +
                             " (cloudflared version 2024.1.0 (built 2024-01-01-0000 UTC))\n");

  testing::PublishedWeb web(*engine_, test::unique("tweb"), {"127.0.0.1"});
  const std::string port = std::to_string(web.port("127.0.0.1"));
  const auto created = ok({"--yes", "tunnel", "create", web.name(), "--all"});
  EXPECT_NE(created.out.find(web.name() + "  127.0.0.1  " + port + "  80  https://"), std::string::npos) << created.out;

  const auto listed = ok({"--pretty", "tunnel", "list"});
  EXPECT_EQ(listed.out.rfind("HOST       CONTAINER", 0), 0u) << listed.out;
  EXPECT_NE(listed.out.find("true"), std::string::npos) << listed.out;

  EXPECT_EQ(ok({"tunnel", "close", web.name(), "--host-port", port}).out, "null\n");
  EXPECT_EQ(ok({"tunnel", "list", "--all-hosts"}).out, "[]\n");
}

}  // namespace
}  // namespace tidewharf::cli
