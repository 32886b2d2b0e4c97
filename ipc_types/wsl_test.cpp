/*
 * Checks the written forms of the WSL records. It compares exact text where key order matters and
 * parsed JSON where text and value forms must agree, and it reads one record back to close the
 * loop.
 */
#include "ipc_types/wsl.hpp"

#include <gtest/gtest.h>

namespace tidewharf::ipc {
namespace {

// Each record written as text keeps its table order; built as a value its
// keys sort; absent values are null either way, and the two agree.
TEST(WslRecords, TextAndValueForms) {
  WslEngineStatus status;
  status.healthy = true;
  const std::string text = json::to_text(status);
  EXPECT_EQ(text,
            R"({"wslInstalled":false,"vmPlatformEnabled":false,"distroExists":false,"distroRunning":false,)"
            R"("dockerdRunning":false,"socatRunning":false,"dockerVersion":null,"port":null,"healthy":true,)"
            R"("healthReason":null,"daemonState":"idle"})");
  // The value form sorts its keys, so daemonState moves from last to first.
  EXPECT_EQ(json::to_value(status).dump(),
            R"({"daemonState":"idle","distroExists":false,"distroRunning":false,"dockerVersion":null,)"
            R"("dockerdRunning":false,"healthReason":null,"healthy":true,"port":null,"socatRunning":false,)"
            R"("vmPlatformEnabled":false,"wslInstalled":false})");

  const WslResourceUsage usage{2048, 512, "20G", "3G", "15%", {{"dockerd", "42", "81234"}}};
  EXPECT_EQ(json::to_text(usage),
            R"({"memoryTotalMb":2048,"memoryUsedMb":512,"diskTotal":"20G","diskUsed":"3G","diskUsagePercent":"15%",)"
            R"("processes":[{"name":"dockerd","pid":"42","memoryKb":"81234"}]})");
  // Reuses the status from above, so a nested record and an absent log tail are covered together.
  const WslApplyDaemonConfigResponse applied{WslApplyDaemonConfigOutcome::RollbackFailedOriginalIntact, status,
                                             std::nullopt};
  // array({1}) spells out a one-element array, leaving no doubt about how the braces are read.
  const WslDaemonConfigResponse config{nlohmann::json::array({1}), "[1]", false};
  const WslUnregisterResult removed{true, true};
  const WslSetupProgress completed{WslSetupCompleted{status}};
  EXPECT_EQ(json::to_text(removed), R"({"distroRemoved":true,"stateCleared":true})");
  // A prefix is enough: it shows that the tag comes first and that status sits beside it, not
  // under a further key.
  EXPECT_TRUE(json::to_text(completed).starts_with(R"({"type":"completed","status":{"wslInstalled":false,)"));
  EXPECT_NE(json::to_text(applied).find(R"("outcome":"rollbackFailedOriginalIntact")"), std::string::npos);
  for (const std::string& t : {json::to_text(usage), json::to_text(applied), json::to_text(config),
                               json::to_text(removed), json::to_text(completed), text}) {
    EXPECT_NO_THROW((void)nlohmann::json::parse(t)) << t;
  }
  // Comparing parsed JSON ignores key order, the one difference allowed between the two forms.
  EXPECT_EQ(nlohmann::json::parse(json::to_text(applied)), json::to_value(applied));
  EXPECT_EQ(nlohmann::json::parse(json::to_text(completed)), json::to_value(completed));
  // The round trip relies on the memberwise operator==, which reaches into the process list.
  EXPECT_EQ(json::read_text<WslResourceUsage>(json::to_text(usage)), usage);
}

}  // namespace
}  // namespace tidewharf::ipc
