// The home-lab commands that read the shared database themselves (alert
// rules, alert events, container statistics): no daemon runs and none can
// be started, yet they answer.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <string>
#include <vector>

#include "core/alerts/store.hpp"
#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "core/time_series/store.hpp"
#include "testing/command_runtime.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::commands {
namespace {

// Each test gets its own temporary folder with a migrated database in it. The app handle reports
// that folder as the data folder, so the commands open the same file that the tests fill through
// db().
class HomelabLocal : public ::testing::Test {
 protected:
  HomelabLocal() {
    core::db::run_db_migrations(db_path());
    runtime_.ctx.app = std::make_shared<testing::RecordingAppHandle>(dir_.path(), std::nullopt);
  }
  std::filesystem::path db_path() const { return dir_ / core::db::kDatabaseFileName; }
  // Opens without the create flag, so the file must already exist; the migrations in the
  // constructor see to that. Each call is a new connection that closes with the returned object.
  SQLite::Database db() const { return SQLite::Database(db_path().string(), SQLite::OPEN_READWRITE); }
  nlohmann::json resolved(const std::string& command, nlohmann::json args) {
    return nlohmann::json::parse(runtime_.resolved_text(command, std::move(args)));
  }
  // Returns the raw answer text, which is JSON in either of two shapes: an object with type and
  // message when the command itself fails, or a plain string when an argument is refused. The
  // check is non-fatal, so a command that wrongly succeeds still hands its text to the caller's
  // comparison.
  std::string refused(const std::string& command, nlohmann::json args) {
    const testing::CommandAnswer got = runtime_.call(command, std::move(args));
    EXPECT_FALSE(got.resolved) << got.text;
    return got.text;
  }

  // Declared before runtime_, so the folder is created first and removed after the runtime has
  // been destroyed.
  testing::TempDir dir_{"tw-homelab-local"};
  testing::CommandRuntime runtime_;
};

// Keeps the order of the list, so comparing the result also checks how the command sorts.
std::vector<std::string> ids(const nlohmann::json& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item["id"]);
  return out;
}

TEST_F(HomelabLocal, AlertRulesAndEventsAreReadFromTheDatabase) {
  const auto rules = resolved("list_alert_rules", nlohmann::json::object());
  ASSERT_EQ(rules.size(), 2u) << rules;
  for (const auto& rule : rules) EXPECT_EQ(rule["isBuiltin"], true) << rule;

  {
    // The local name hides the fixture's db(), hence the this->. The block closes this connection
    // before the command reads the file.
    SQLite::Database db = this->db();
    // Sixty events one minute apart, e0 at 10:00 up to e59 at 10:59: more than the 50 a call
    // without a limit returns, so the cut is visible.
    for (int i = 0; i < 60; ++i) {
      char at[32];
      std::snprintf(at, sizeof at, "2024-05-01T10:%02d:00Z", i);
      core::alerts::insert_alert_event(
          db, "preset-container-crash",
          ipc::AlertEventRecord{"e" + std::to_string(i), "preset-container-crash", "LOCALHOST", at, nlohmann::json{{"n", i}}, {}});
    }
  }
  const auto events = resolved("list_alert_events", nlohmann::json::object());
  // Newest first: 50 entries starting at e59 end at e10, and e9 to e0 are left out.
  ASSERT_EQ(events.size(), 50u);
  EXPECT_EQ(events[0]["id"], "e59");
  EXPECT_EQ(events[0]["triggeredAt"], "2024-05-01T10:59:00Z");
  EXPECT_EQ(events[49]["id"], "e10");
  // An explicit null counts as no limit given, while 0 further down is a real limit that yields an
  // empty list.
  EXPECT_EQ(resolved("list_alert_events", {{"limit", nullptr}}).size(), 50u);
  EXPECT_EQ(ids(resolved("list_alert_events", {{"limit", 3}})), (std::vector<std::string>{"e59", "e58", "e57"}));
  EXPECT_TRUE(resolved("list_alert_events", {{"limit", 0}}).empty());
  // A negative number, a fraction and a numeric string are refused while the arguments are read,
  // so the answer is a JSON string and not an object of type Other.
  for (const nlohmann::json& bad : {nlohmann::json(-1), nlohmann::json(2.5), nlohmann::json("3")}) {
    const auto text = nlohmann::json::parse(refused("list_alert_events", {{"limit", bad}}));
    ASSERT_TRUE(text.is_string());
    EXPECT_TRUE(text.get<std::string>().starts_with("invalid args `limit` for command `list_alert_events`: ")) << text;
  }

  // The stored time forms the store reads, and one it does not.
  {
    SQLite::Database db = this->db();
    // Clears the sixty events so that exactly the three rows below come back. They go in as plain
    // SQL to put the time text into the column exactly as written.
    db.exec("DELETE FROM alert_events");
    db.exec(
        "INSERT INTO alert_events (id, rule_id, host_id, triggered_at, context_json, delivered_channels_json) VALUES "
        "('z', 'preset-container-crash', 'LOCALHOST', '2024-05-01T10:00:02Z', '{}', '[]'), "
        "('space', 'preset-container-crash', 'LOCALHOST', '2024-05-01 10:00:01', '{}', '[]'), "
        "('fraction', 'preset-container-crash', 'LOCALHOST', '2024-05-01T10:00:00.250', '{}', '[]')");
  }
  const auto forms = resolved("list_alert_events", nlohmann::json::object());
  ASSERT_EQ(forms.size(), 3u) << forms;
  std::vector<std::string> times;
  for (const auto& e : forms) times.push_back(e["triggeredAt"]);
  // Sorted here so the check doesn't rest on the order in which mixed forms come back: compared as
  // text, a space sorts before the T.
  std::sort(times.begin(), times.end());
  // The stored forms come back in one shape: a time without a zone is taken as UTC and gains the
  // Z, the space becomes a T, and the fraction .250 is kept.
  EXPECT_EQ(times, (std::vector<std::string>{"2024-05-01T10:00:00.250Z", "2024-05-01T10:00:01Z", "2024-05-01T10:00:02Z"}));
  // One unreadable time fails the whole list; the two good rows are not returned without it.
  this->db().exec("UPDATE alert_events SET triggered_at = 'yesterday' WHERE id = 'z'");
  EXPECT_TRUE(refused("list_alert_events", nlohmann::json::object())
                  .starts_with(R"({"type":"Other","message":"alert error: Failed to parse timestamp: )"));

  // Rules behave the same way: a single unknown kind refuses the list although the other rule is
  // intact.
  this->db().exec("UPDATE alert_rules SET kind = 'disk_full' WHERE id = 'preset-restart-loop'");
  EXPECT_TRUE(refused("list_alert_rules", nlohmann::json::object())
                  .starts_with(R"({"type":"Other","message":"alert error: Failed to parse alert rule kind: )"));
  // Comes last because no rule can be read afterwards. A failure from SQLite carries the prefix
  // "alert sqlite: ", a stored value that can't be read "alert error: ".
  this->db().exec("DROP TABLE alert_rules");
  EXPECT_TRUE(refused("list_alert_rules", nlohmann::json::object())
                  .starts_with(R"({"type":"Other","message":"alert sqlite: )"));
}

TEST_F(HomelabLocal, WithoutADataFolderTheReadsFailAsOther) {
  // Replaces the fixture's handle with one that has no data folder. The migrated database still
  // exists, so the refusal comes from looking up the folder and not from opening the file.
  runtime_.ctx.app = std::make_shared<testing::RecordingAppHandle>(std::nullopt, std::nullopt);
  for (const char* command : {"list_alert_rules", "list_alert_events"}) {
    EXPECT_TRUE(refused(command, nlohmann::json::object())
                    .starts_with(R"({"type":"Other","message":"Failed to get app data dir: )"))
        << command;
  }
}

TEST_F(HomelabLocal, ContainerStatisticsAtBothGranularities) {
  using core::time_series::StatsSample;
  const auto at = [](const char* text) { return core::db::parse_timestamp_column(text); };
  {
    SQLite::Database db = this->db();
    std::vector<StatsSample> samples;
    const char* times[] = {"2024-05-01T10:01:00Z", "2024-05-01T10:02:00Z", "2024-05-01T10:06:00Z",
                           "2024-05-01T10:20:00Z"};
    // CPU values run 10, 11, 12, 13 and received bytes 100 to 400, so each sample can be told
    // apart in the results. The last one, at 10:20, lies outside the default query window.
    for (int i = 0; i < 4; ++i) {
      samples.push_back({.host_id = "LOCALHOST", .container_id = "c1", .ts = at(times[i]), .cpu_percent = 10.0 + i,
                         .mem_percent = 1.5, .net_rx_bytes = 100 * (i + 1), .net_tx_bytes = 0, .blk_read_bytes = 0,
                         .blk_write_bytes = 0});
    }
    // Same host and instant as the first c1 sample; it would show up in the counts below if the
    // query ignored the container.
    samples.push_back({.host_id = "LOCALHOST", .container_id = "other", .ts = at(times[0])});
    core::time_series::insert_raw_samples(db, samples);
    // At 10:05:30 the five minutes from 10:00 are over, while the sample at 10:06 lies still
    // ahead, so one bucket is expected later.
    core::time_series::aggregate_5m_samples(db, at("2024-05-01T10:05:30Z"));
  }
  const auto query = [](const char* granularity, const char* from = "2024-05-01T10:00:00Z",
                        const char* to = "2024-05-01T10:10:00Z") {
    return nlohmann::json{{"query",
                           {{"hostId", "LOCALHOST"}, {"containerId", "c1"}, {"startAt", from}, {"endAt", to},
                            {"granularity", granularity}}}};
  };
  const auto raw = resolved("query_time_series", query("raw"));
  // 10:01, 10:02 and 10:06 fall between 10:00 and 10:10.
  ASSERT_EQ(raw.size(), 3u) << raw;
  EXPECT_EQ(raw[0],
            (nlohmann::json{{"hostId", "LOCALHOST"}, {"containerId", "c1"}, {"ts", "2024-05-01T10:01:00Z"},
                            {"cpuPercent", 10.0}, {"memPercent", 1.5}, {"netRxBytes", 100}, {"netTxBytes", 0},
                            {"blkReadBytes", 0}, {"blkWriteBytes", 0}}));
  EXPECT_EQ(raw[2]["ts"], "2024-05-01T10:06:00Z");
  // The same instants at +02:00, and the array form of the query.
  EXPECT_EQ(resolved("query_time_series", query("raw", "2024-05-01T12:00:00+02:00", "2024-05-01T12:10:00+02:00")), raw);
  // In the array form position replaces the key: host, container, start, end, granularity.
  EXPECT_EQ(resolved("query_time_series", {{"query", {"LOCALHOST", "c1", "2024-05-01T10:00:00Z", "2024-05-01T10:10:00Z",
                                                      "raw"}}}),
            raw);
  // A window without samples resolves to an empty list and is not an error.
  EXPECT_TRUE(resolved("query_time_series", query("raw", "2024-05-02T00:00:00Z", "2024-05-02T01:00:00Z")).empty());

  const auto buckets = resolved("query_time_series", query("5m"));
  ASSERT_EQ(buckets.size(), 1u) << buckets;
  // A bucket is stamped with its start, and its CPU value is the mean of its samples: (10 + 11) /
  // 2 = 10.5.
  EXPECT_EQ(buckets[0]["ts"], "2024-05-01T10:00:00Z");
  EXPECT_EQ(buckets[0]["cpuPercent"], 10.5);

  // The granularity is accepted as any text while the arguments are read and refused by the
  // command itself, so this answer is an object of type Other, unlike the string refusals below.
  EXPECT_EQ(refused("query_time_series", query("hour")),
            R"({"type":"Other","message":"Unknown time-series granularity: hour"})");
  // One element too few, one too many, and a start that is no timestamp. For the last, the
  // expected text stops at the prefix, leaving the parser's own detail open.
  const struct {
    nlohmann::json query;
    std::string refusal;
  } bad[] = {
      {{"LOCALHOST", "c1", "2024-05-01T10:00:00Z", "2024-05-01T10:10:00Z"},
       "invalid args `query` for command `query_time_series`: invalid length 4, expected struct TimeSeriesQuery with "
       "5 elements"},
      {{"LOCALHOST", "c1", "2024-05-01T10:00:00Z", "2024-05-01T10:10:00Z", "raw", "x"},
       "invalid args `query` for command `query_time_series`: invalid length 6, expected fewer elements in array"},
      {{"LOCALHOST", "c1", "noon", "2024-05-01T10:10:00Z", "raw"},
       "invalid args `query` for command `query_time_series`: "},
  };
  for (const auto& c : bad) {
    const auto text = nlohmann::json::parse(refused("query_time_series", {{"query", c.query}}));
    ASSERT_TRUE(text.is_string()) << text;
    EXPECT_TRUE(text.get<std::string>().starts_with(c.refusal)) << text;
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands
