// `tidewharf wsl` end to end: the program, the daemon it starts and the
// managed engine in the test distro.
#include <gtest/gtest.h>

#include <fstream>

#include "cli/process_test_support.hpp"
#include "testing/scripted_wsl_tools.hpp"
#include "testing/test_distro.hpp"

namespace tidewharf::cli {
namespace {

using test::CliHome;

TEST(WslCliProcess, RefusalsStartNoDaemon) {
  CliHome home;
  const std::vector<std::vector<std::string>> cases = {{"wsl", "unregister"},
                                                       {"wsl", "config", "apply", "/nonexistent/daemon.json"}};
  for (const auto& args : cases) {
    const auto run = home.run(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("requires --yes"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "daemon-ipc.json"));
  EXPECT_TRUE(home.live_daemons().empty());
}

TEST(WslCliProcess, ActionsReachTheDaemonsEngineWithoutAHost) {
  std::string why;
  auto distro = ::tidewharf::testing::TestDistro::start(&why);
  if (!distro) GTEST_SKIP() << why;
  ::tidewharf::testing::ScriptedWslTools tools;
  distro->serve_through(tools);
  CliHome home;
  home.set_env("TIDEWHARF_WSL_TOOLS_DIR", tools.dir().string());

  const auto resources = home.run({"--pretty", "--host", "no-such-host", "wsl", "resources"});
  ASSERT_EQ(resources.status, 0) << resources.err;
  EXPECT_TRUE(resources.out.starts_with("Memory: ")) << resources.out;
  EXPECT_NE(resources.out.find("\nDisk: "), std::string::npos);

  const auto status = home.run({"--pretty", "wsl", "status", "--json"});
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(nlohmann::json::parse(status.out)["daemonState"], "idle");
  EXPECT_EQ(status.out.find('\n'), status.out.size() - 1) << "one compact line";

  const auto file = home.path() / "daemon.json";
  std::ofstream(file) << "{\"debug\":true}\n";
  const auto applied = home.run({"--yes", "--host", "no-such-host", "wsl", "config", "apply", file.string()});
  ASSERT_EQ(applied.status, 0) << applied.err;
  const auto reply = nlohmann::json::parse(applied.out);
  EXPECT_EQ(reply["outcome"], "rollbackFailedOriginalIntact") << "no engine runs to restart";
  EXPECT_EQ(reply["dockerdLogTail"], "Docker daemon is not running");

  std::ofstream(file) << "{not json";
  const auto invalid = home.run({"--yes", "wsl", "config", "apply", file.string()});
  EXPECT_EQ(invalid.status, 1);
  EXPECT_NE(invalid.err.find("invalid daemon config JSON: "), std::string::npos) << invalid.err;
}

TEST(WslCliProcess, SetupImportsAndStartsTheEngine) {
  ::tidewharf::testing::ScriptedWslTools tools;
  std::string why;
  auto distro = ::tidewharf::testing::TestDistro::imported_through(tools, &why);
  if (!distro) GTEST_SKIP() << why;
  CliHome home;
  const auto archive = home.path() / "alpine-rootfs.tar.gz";
  std::ofstream(archive) << "root file system";
  home.set_env("TIDEWHARF_WSL_TOOLS_DIR", tools.dir().string());
  home.set_env("TIDEWHARF_WSL_ROOTFS", archive.string());

  const auto setup = home.run({"--host", "no-such-host", "wsl", "setup"});
  ASSERT_EQ(setup.status, 0) << setup.err;
  EXPECT_TRUE(setup.out.starts_with("detecting WSL\nimporting tidewharf-backend\n"
                                    "InstallingDocker: Installation attempt 1/3...\n"))
      << setup.out;
  EXPECT_NE(setup.out.find("\nInstallingCompose: (2/3) Installing docker-cli-compose (0.0.1-r0)\n"), std::string::npos);
  EXPECT_NE(setup.out.find("\nInstallingDocker: INSTALL_SUCCESS\nstarting dockerd\nready: healthy=true port="),
            std::string::npos)
      << setup.out;
  EXPECT_EQ(home.run({"wsl", "stop"}).out, "null\n");
}

}  // namespace
}  // namespace tidewharf::cli
