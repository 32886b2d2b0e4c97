#include "cli/commands/wsl.hpp"

#include <gtest/gtest.h>

#include "cli/cli_error.hpp"

namespace tidewharf::cli::commands {
namespace {

namespace g = grammar;

TEST(WslCommandViews, StatusConfigApplyAndResources) {
  ipc::WslEngineStatus status{true, true, true, false, true, false, std::nullopt, std::nullopt,
                              false, std::nullopt, ipc::WslDaemonState::Degraded};
  EXPECT_EQ(wsl_status_view(status),
            "WSL installed: true\nVM platform: true\nDistro exists: true\nDistro running: false\ndockerd: true\n"
            "socat: false\nDocker version: -\nPort: -\nHealthy: false\nState: Degraded\n");
  status.docker_version = "27.1.0";
  status.port = 40123;
  EXPECT_NE(wsl_status_view(status).find("Docker version: 27.1.0\nPort: 40123\n"), std::string::npos);

  struct ConfigCase {
    ipc::WslDaemonConfigResponse reply;
    std::string view;
  };
  const std::vector<ConfigCase> configs = {
      {{nlohmann::json::object(), std::nullopt, true}, "\n"},
      {{nlohmann::json::object(), "{broken", true}, "{broken\n"},
      {{nlohmann::json{{"z", 1}, {"a", true}}, "whatever", false}, "{\n  \"a\": true,\n  \"z\": 1\n}\n"},
  };
  for (const auto& c : configs) EXPECT_EQ(wsl_config_view(c.reply), c.view);

  ipc::WslApplyDaemonConfigResponse applied{ipc::WslApplyDaemonConfigOutcome::Applied, {}, std::nullopt};
  applied.status.healthy = true;
  EXPECT_EQ(wsl_apply_view(applied), "Outcome: Applied\nHealthy: true\n");
  applied = {ipc::WslApplyDaemonConfigOutcome::RollbackFailedOriginalIntact, {}, "Docker daemon is not running"};
  EXPECT_EQ(wsl_apply_view(applied),
            "Outcome: RollbackFailedOriginalIntact\nHealthy: false\nDocker daemon is not running\n");

  ipc::WslResourceUsage usage{7937, 1203, "1007G", "4.2G", "1%", {}};
  EXPECT_EQ(wsl_resources_view(usage), "Memory: 1203 / 7937 MiB\nDisk: 4.2G / 1007G (1%)\n");
  usage.processes = {{"dockerd", "12", "81236"}};
  EXPECT_EQ(wsl_resources_view(usage),
            "Memory: 1203 / 7937 MiB\nDisk: 4.2G / 1007G (1%)\ndockerd  pid=12  rss=81236 KiB\n");
}

TEST(WslCommandViews, DestructiveActionsNeedYesBeforeAnythingElse) {
  struct Case {
    g::WslCommands command;
    std::string message;
  };
  g::WslConfigCommands apply;
  apply.value = g::WslConfigCommands::Apply{{"/nonexistent/daemon.json", false}};
  g::WslCommands::Config config;
  config.value = apply.value;
  const std::vector<Case> cases = {
      {{g::WslCommands::Unregister{}}, "wsl unregister requires --yes"},
      {{config}, "wsl config apply requires --yes"},
  };
  for (const auto& c : cases) {
    try {
      run_wsl_subcommand(c.command, false, false);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const CliError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tidewharf::cli::commands
