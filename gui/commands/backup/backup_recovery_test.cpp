// Finding the engine of a desktop backup record again at start-up, and what
// the start does with a record whose engine can never be reached again.

#include "gui/commands/backup/backup_recovery.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/db/baseline.hpp"
#include "gui/lifecycle/lifecycle_test_support.hpp"
#include "gui/saved_ssh_host_test_support.hpp"
#include "gui/state/remote_client.hpp"
#include "testing/async.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

namespace fs = std::filesystem;
using core::backup::BackupJournalRecord;
using core::host_resolver::DockerClient;

enum class Found { Engine, NotNow, Never };

Found found_kind(const core::backup::RecordEngine& found) {
  if (std::holds_alternative<core::engine::EngineClient>(found)) return Found::Engine;
  return std::holds_alternative<core::backup::EngineNotReachedNow>(found) ? Found::NotNow : Found::Never;
}

// A saved SSH host on a loopback port nothing listens on: saved, but its
// server does not answer now.
std::string save_silent_host(const fs::path& data_dir) {
  ipc::HostFields fields;
  fields.label = "down";
  fields.icon = "server";
  fields.address = "127.0.0.1";
  fields.port = testing::unused_loopback_port();
  fields.username = "nobody";
  fields.auth_type = ipc::HostAuthType::Password;
  fields.credential = "not-used";
  return test_support::save_ssh_host(data_dir, fields);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

DockerClient ssh_connection() { return DockerClient::remote("tw@127.0.0.1:9", "http://127.0.0.1:9"); }

// A record whose engine cannot be reached now gives not now (its engine
// steps wait for the next start); one that can never be reached again from
// what it holds gives never; one on a reachable engine gives its handle.
TEST(DesktopBackupRecovery, FindsTheRecordsEngineWhereItCanBeReached) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::TempDir data("tw-gbkrec");
  core::db::run_db_migrations(data / "tidewharf.db");
  const std::string down = save_silent_host(data.path());
  // A data folder whose database holds no hosts' table: nothing can be
  // told of its hosts now.
  testing::TempDir unreadable("tw-gbkrec-db");
  const state::AppState app_state = state::new_app_state();
  const struct {
    const char* name;
    std::optional<DockerClient> client;
    std::optional<std::string> saved_host;
    Found found;
    const testing::TempDir* dir = nullptr;
  } cases[] = {
      {"no engine recorded", std::nullopt, std::nullopt, Found::Never},
      {"an engine socket that is gone", DockerClient::local("LOCALHOST", (data / "gone.sock").string()), std::nullopt,
       Found::NotNow},
      // The forward a record names died with its run; the saved host is
      // looked up again, and there is none.
      {"an SSH host no longer saved", ssh_connection(), "tw-no-such-host", Found::Never},
      // Only its key, "user@address:port", is known (a record written before
      // the saved host was kept, too): the credentials are not the record's.
      {"an SSH connection made without a saved host", ssh_connection(), std::nullopt, Found::Never},
      {"a saved SSH host whose server does not answer", ssh_connection(), down, Found::NotNow},
      {"a saved SSH host in a database that cannot be read", ssh_connection(), down, Found::NotNow, &unreadable},
      {"the local engine", DockerClient::local("LOCALHOST", engine.socket_path), std::nullopt, Found::Engine},
  };
  for (const auto& c : cases) {
    BackupJournalRecord record{.job_id = "job", .host_id = "host", .container_id = "c"};
    record.engine = c.client;
    record.saved_host = c.saved_host;
    const fs::path dir = c.dir ? c.dir->path() : data.path();
    auto found = testing::run_async(desktop_backup_engine(app_state, dir, record));
    EXPECT_EQ(found_kind(found), c.found) << c.name;
    if (auto* client = std::get_if<core::engine::EngineClient>(&found)) {
      EXPECT_TRUE(testing::run_async(client->get_json("/version")).contains("ApiVersion")) << c.name;
    }
  }
  testing::run_async(state::stop_all_forward_clients(app_state));
}

// A record on an SSH engine that can never be reached again is told once
// (which container on which host was left paused, what to remove there),
// its local files removed and the record forgotten, so the next start says
// nothing of it; a saved host that is only down now keeps its record.
TEST(DesktopBackupRecovery, WhatCanNeverBeReachedAgainIsToldOnceAndForgotten) {
  testing::TempDir data("tw-gbkgone");
  core::db::run_db_migrations(data / "tidewharf.db");
  const std::string down = save_silent_host(data.path());
  const fs::path folder = desktop_backup_journal_dir(data.path());
  struct Case {
    std::string job;
    std::optional<std::string> saved_host;
    std::string host;  // as the report names it
  };
  const std::vector<Case> gone = {
      // Made without a saved host, or written before one was kept.
      {"job-unsaved", std::nullopt, "tw@127.0.0.1:9"},
      {"job-deleted", "tw-deleted-host", "tw@127.0.0.1:9 (its saved host tw-deleted-host is gone)"},
  };
  auto record_of = [&](const std::string& job, const std::optional<std::string>& saved_host) {
    const fs::path staging = data / ("staging-" + job);
    fs::create_directories(staging);
    std::ofstream(staging / "config.json") << "{}";
    BackupJournalRecord record{.job_id = job,
                               .host_id = "tw@127.0.0.1:9",
                               .container_id = "c-" + job,
                               .paused_container = "c-" + job,
                               .committed_image = "tidewharf-backup/web:" + job,
                               .staging_folder = staging.string(),
                               .engine = ssh_connection(),
                               .saved_host = saved_host};
    core::backup::BackupJournal(folder, record).save();
    if (saved_host) return;
    // As a record written before the saved host was kept: no such member.
    nlohmann::json text = nlohmann::json::parse(testing::read_file(folder / (job + ".json")));
    ASSERT_EQ(text.erase("savedHost"), 1u);
    std::ofstream(folder / (job + ".json")) << text.dump();
  };
  for (const auto& c : gone) record_of(c.job, c.saved_host);
  record_of("job-down", down);

  auto app = std::make_shared<testing::RecordingAppHandle>(data.path(), std::nullopt);
  const state::AppState app_state = state::new_app_state();
  auto start = [&] {
    lifecycle::test_support::CapturedLog log({"tidewharf_core::backup::journal", "tidewharf_lib::backups"});
    testing::run_async(recover_desktop_backups(app, app_state));
    return log.lines();
  };
  auto count = [](const std::vector<std::string>& lines, const std::string& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
  };

  const std::vector<std::string> first = start();
  for (const auto& c : gone) {
    const std::string told = "warning|tidewharf_core::backup::journal|interrupted backup " + c.job + ": container c-" +
                             c.job + " on " + c.host +
                             " was left paused and cannot be reached again from here; undo the backup on that "
                             "engine by hand: unpause container c-" +
                             c.job + ", remove any containers labelled tidewharf.backup.job=" + c.job +
                             " and remove image tidewharf-backup/web:" + c.job + ". The record is forgotten";
    EXPECT_EQ(count(first, told), 1) << c.job << "\n" << joined(first);
    EXPECT_FALSE(fs::exists(data / ("staging-" + c.job))) << c.job;
    EXPECT_FALSE(fs::exists(folder / (c.job + ".json"))) << c.job;
  }
  // Down now, saved still: its files go, its engine steps wait.
  EXPECT_EQ(count(first, "interrupted backup job-down: its engine cannot be reached now"), 1)
      << joined(first);
  EXPECT_FALSE(fs::exists(data / "staging-job-down"));
  EXPECT_TRUE(fs::exists(folder / "job-down.json"));

  const std::vector<std::string> second = start();
  for (const auto& c : gone) EXPECT_EQ(count(second, c.job), 0) << c.job << "\n" << joined(second);
  EXPECT_EQ(count(second, "interrupted backup job-down: its engine cannot be reached now"), 1)
      << joined(second);
  EXPECT_TRUE(fs::exists(folder / "job-down.json"));
  testing::run_async(state::stop_all_forward_clients(app_state));
}

}  // namespace
}  // namespace tidewharf::gui::commands
