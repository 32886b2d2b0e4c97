// Finding the engine of a desktop backup record again at start-up.

#include "gui/commands/backup/backup_recovery.hpp"

#include <gtest/gtest.h>

#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

using core::host_resolver::DockerClient;

// A record whose engine cannot be reached now gives none (its engine steps
// wait for the next start); one on a reachable engine gives its handle.
TEST(DesktopBackupRecovery, FindsTheRecordsEngineWhereItCanBeReached) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::TempDir data("tw-gbkrec");
  const state::AppState app_state = state::new_app_state();
  const struct {
    const char* name;
    std::optional<DockerClient> client;
    bool reached;
  } cases[] = {
      {"no engine recorded", std::nullopt, false},
      {"an engine socket that is gone", DockerClient::local("LOCALHOST", (data / "gone.sock").string()), false},
      // The forward a record names died with its run; the saved host is
      // looked up again, and there is none.
      {"an SSH host no longer saved", DockerClient::remote("tw-no-such-host", "http://127.0.0.1:9"), false},
      {"the local engine", DockerClient::local("LOCALHOST", engine.socket_path), true},
  };
  for (const auto& c : cases) {
    core::backup::BackupJournalRecord record{.job_id = "job", .host_id = "host", .container_id = "c"};
    record.engine = c.client;
    auto found = testing::run_async(desktop_backup_engine(app_state, data.path(), record));
    EXPECT_EQ(found.has_value(), c.reached) << c.name;
    if (found) EXPECT_TRUE(testing::run_async(found->get_json("/version")).contains("ApiVersion")) << c.name;
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands
