// The start-up undo of an interrupted backup, against the test engine: what
// the backup had already undone itself before the program went is no
// failure.
#include "core/backup/backup_journal.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/container/engine_test_support.hpp"
#include "platform/logging.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::backup {
namespace {

namespace fs = std::filesystem;

// A backup stopped at the program's exit may remove its image and its
// partial archive before its record says so: the next start finds them
// gone, and counts them as removed, with no warning.
TEST(InterruptedBackupRecovery, AnImageAlreadyGoneCountsAsRemoved) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::TempDir dir("tw-bkgone");
  const std::string suffix = std::to_string(::getpid());
  BackupJournal journal(dir / "records", BackupJournalRecord{.job_id = "job-" + suffix,
                                                             .host_id = "LOCALHOST",
                                                             .container_id = "tw-bkgone-" + suffix,
                                                             .committed_image = "tidewharf-backup/tw-bkgone-" + suffix +
                                                                                ":20261229-000000",
                                                             .staging_folder = (dir / "staging").string(),
                                                             .partial_output = (dir / ".out.part").string()});
  journal.save();

  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  sink->set_pattern("%l %v");
  const auto log = platform::module_logger("tidewharf_core::backup::journal");
  log->sinks().push_back(sink);
  const InterruptedBackupEngine engine_of = [&](const BackupJournalRecord&) -> boost::asio::awaitable<RecordEngine> {
    co_return container::client_of(engine);
  };
  testing::run_async(recover_interrupted_backups(dir / "records", engine_of));
  std::erase(log->sinks(), sink);

  std::vector<std::string> warnings;
  for (const std::string& line : sink->last_formatted()) {
    if (line.rfind("info ", 0) != 0 && line.rfind("debug ", 0) != 0) warnings.push_back(line);
  }
  EXPECT_EQ(warnings, std::vector<std::string>{});
  const std::vector<std::string> lines = sink->last_formatted();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find("removed image " + *journal.record().committed_image) != std::string::npos;
  })) << ::testing::PrintToString(lines);
  EXPECT_TRUE(read_interrupted_backups(dir / "records").empty());
}

}  // namespace
}  // namespace tidewharf::core::backup
