// The forwarded home-lab commands against this build's daemon, started by
// the desktop's own bootstrap on a temporary data folder.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fcntl.h>
#include <string>

#include "gui/daemon_folder_test_support.hpp"
#include "gui/state/daemon_access.hpp"
#include "platform/logging.hpp"
#include "testing/command_runtime.hpp"
#include "testing/scoped_env.hpp"
#include "testing/scoped_log_level.hpp"
#include "testing/scripted_http_server.hpp"

namespace tidewharf::gui::commands {
namespace {

using ::tidewharf::gui::test_support::DaemonFolder;

// A command runtime whose daemon is found or started on the folder.
class HomelabDaemon : public ::testing::Test {
 protected:
  // Only records where a daemon may be found or started. The client slot is filled later, by the
  // first command that needs the daemon.
  HomelabDaemon() {
    runtime_.ctx.app = folder_.app();
    runtime_.run(state::set_daemon_bootstrap_context(runtime_.ctx.state, folder_.app(), folder_.path()));
  }
  // Runs before the members are destroyed, so the folder learns of the last daemon while the
  // runtime still holds its client.
  ~HomelabDaemon() override { adopt(); }
  // Ends the daemon serving now with the folder.
  void adopt() {
    // The slot is empty until a command has reached a daemon, and then there is nothing to hand
    // over.
    auto slot = runtime_.ctx.state.daemon_client_slot;
    if (slot->value) folder_.adopt(*slot->value);
  }
  // For commands that must succeed. The daemon is handed to the folder before the text is parsed,
  // so a parse error does not leave it unrecorded.
  nlohmann::json resolved(const std::string& command, nlohmann::json args) {
    const auto text = runtime_.resolved_text(command, std::move(args));
    adopt();
    return nlohmann::json::parse(text);
  }
  // The daemon's code of a refused call.
  std::string refused_code(const std::string& command, nlohmann::json args) {
    // Adopts before the first check for the same reason as in resolved. The defaults of "" make a
    // missing type or code show up as a failed comparison.
    const testing::CommandAnswer got = runtime_.call(command, std::move(args));
    adopt();
    EXPECT_FALSE(got.resolved) << command << ": " << got.text;
    const auto error = nlohmann::json::parse(got.text);
    EXPECT_EQ(error.value("type", ""), "DaemonDispatch") << got.text;
    return error.value("code", "");
  }

  // Declared before the runtime and so destroyed after it: the folder outlives the state whose
  // client points at its daemon.
  DaemonFolder folder_;
  testing::CommandRuntime runtime_;
};

// The configuration is itself JSON text inside a string, so "{}" here is an empty configuration
// and not a nested object.
nlohmann::json task_input(const std::string& kind, std::int64_t interval, bool enabled = true) {
  return {{"kind", kind}, {"schedule", {{"kind", "interval_seconds"}, {"value", interval}}}, {"enabled", enabled},
          {"configJson", "{}"}};
}

// One daemon serves the whole test and the steps build on each other: the task saved first is
// listed, run, disabled and then refused.
TEST_F(HomelabDaemon, FleetAndScheduledTasks) {
  EXPECT_EQ(refused_code("fleet_set_host_observed", {{"hostId", "LOCALHOST"}, {"observed", false}}),
            "fleet_localhost_always_observed");
  EXPECT_EQ(refused_code("fleet_set_host_observed", {{"hostId", "no-such-host"}, {"observed", true}}),
            "host_not_found");
  // Observing the local host is accepted although un-observing it is refused above, so the refusal
  // depends on the value and not on the host alone.
  EXPECT_EQ(resolved("fleet_set_host_observed", {{"hostId", "LOCALHOST"}, {"observed", true}}), nullptr);
  const auto hosts = resolved("fleet_hosts", nlohmann::json::object());
  // Asserted, not just expected, because the code below indexes the first element.
  ASSERT_TRUE(hosts.is_array()) << hosts;
  ASSERT_FALSE(hosts.empty());
  EXPECT_EQ(hosts[0]["hostId"], "LOCALHOST");
  EXPECT_TRUE(resolved("fleet_cached_snapshots", nlohmann::json::object()).is_array());

  // An interval of zero is refused by the daemon, while 86400, the seconds of one day, is accepted
  // below.
  EXPECT_EQ(refused_code("upsert_scheduler_task", {{"input", task_input("stats_aggregation", 0)}}),
            "scheduler_invalid_schedule");
  const auto task = resolved("upsert_scheduler_task", {{"input", task_input("stats_aggregation", 86400)}});
  const std::string id = task.value("id", "");
  // 36 characters is the length of a UUID written with hyphens: 32 hex digits and 4 hyphens. Only
  // the length is checked.
  EXPECT_EQ(id.size(), 36u) << task;
  EXPECT_EQ(task["schedule"], (nlohmann::json{{"kind", "interval_seconds"}, {"value", 86400}}));
  const auto listed = resolved("list_scheduler_tasks", nlohmann::json::object());
  // Counts by id instead of checking the list's size, so other tasks the daemon may hold do not
  // matter.
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [&](const auto& t) { return t["id"] == id; }), 1) << listed;

  EXPECT_EQ(resolved("run_scheduler_task_now", {{"taskId", id}}), nullptr);
  // The run must be on record as soon as the run command has answered. Its status is not checked.
  const auto runs = resolved("list_scheduler_task_runs", {{"taskId", id}});
  ASSERT_EQ(runs.size(), 1u) << runs;
  EXPECT_EQ(runs[0]["taskId"], id);
  // An unknown task has an empty list of runs, whereas enabling an unknown task at the end of this
  // test is an error.
  EXPECT_TRUE(resolved("list_scheduler_task_runs", {{"taskId", "no-such-task"}}).empty());

  // This kind can be saved but not run, so the refusal comes from the run command and not from the
  // upsert.
  const auto backup = resolved("upsert_scheduler_task", {{"input", task_input("auto_backup", 86400)}});
  EXPECT_EQ(refused_code("run_scheduler_task_now", {{"taskId", backup["id"]}}), "scheduler_task_kind_not_implemented");
  EXPECT_EQ(resolved("set_scheduler_task_enabled", {{"taskId", id}, {"enabled", false}}), nullptr);
  // The same id ran successfully above, so the new refusal is due to the disabling alone.
  EXPECT_EQ(refused_code("run_scheduler_task_now", {{"taskId", id}}), "scheduler_task_disabled");
  EXPECT_EQ(refused_code("set_scheduler_task_enabled", {{"taskId", "no-such-task"}, {"enabled", true}}),
            "scheduler_task_not_found");
}

// Standard error sent to a file for a while, so a test can read what the
// program printed.
class StderrToFile {
 public:
  // Keeps a duplicate of the old descriptor before replacing it. The flush sends text already
  // buffered to the old target, so the file holds only what is printed during the object's life.
  // Working on descriptor 2 also catches output that does not go through stdio.
  explicit StderrToFile(const std::filesystem::path& file) : saved_(::dup(2)) {
    std::fflush(stderr);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  // Flushes first, while descriptor 2 is still the file. Restoring before the flush would send
  // captured text to the real standard error and out of the test's sight.
  ~StderrToFile() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  // The duplicate of the original standard error, owned by this object and closed once it has been
  // put back.
  int saved_;
};

// Sends a marked secret through creating, updating and refused calls, then looks for it in each
// place the desktop could show it: the answers, the log file and standard error.
TEST_F(HomelabDaemon, ChannelSecretsGoToTheDaemonOnly) {
  // The searches below look only for the capital part, so a copy that was cut or partly masked
  // around it is still found.
  const std::string marker = "7734921:MARKERsecretTOKEN";
  const auto log_file = folder_.path() / "desktop.log";
  const auto err_file = folder_.path() / "desktop.stderr";
  platform::init_logging(log_file);
  // Lowers the threshold to the most detailed level, so a secret logged in a trace line would
  // reach the file as well.
  const testing::ScopedLogLevel everything(spdlog::level::trace);
  // A line of the test's own shows that the file takes what is logged.
  platform::module_logger("tidewharf_lib::commands")->info("channel secret check");
  // Declared outside the capture block because it is searched after standard error has been
  // restored.
  std::string answers;
  {
    StderrToFile capture(err_file);
    // Uses the raw text and not resolved(), since the search must see the answer as it was sent.
    // That is why adopt is called by hand here.
    const auto created = runtime_.resolved_text(
        "create_notification_channel",
        {{"input", {{"name", "phone"}, {"url", "telegram://" + marker + "@telegram?chats=42"}}}});
    adopt();
    answers += created;
    const auto channel = nlohmann::json::parse(created);
    EXPECT_EQ(channel["kind"], "telegram");
    EXPECT_EQ(channel["redactedUrl"], "telegram://{{secret_ref}}@telegram?chats=42") << created;
    const auto id = channel["id"].get<std::string>();
    // The new URL differs in both token and chat but still contains the marker, so a leak of the
    // new secret would be found too.
    answers += runtime_.resolved_text("update_notification_channel",
                                      {{"input", {{"id", id}, {"name", "phone"}, {"url", "telegram://" + marker + "x@telegram?chats=43"}}}});
    answers += runtime_.resolved_text("list_notification_channels", nlohmann::json::object());
    // A refused change of a channel names no URL either.
    answers += runtime_.call("update_notification_channel",
                             {{"input", {{"id", "system-default"}, {"name", "x"}, {"url", "telegram://" + marker + "@telegram?chats=1"}}}})
                   .text;
    // The host part differs from the accepted URLs. Only the text is collected, so whatever comes
    // back is searched.
    answers += runtime_.call("create_notification_channel",
                             {{"input", {{"name", "bad"}, {"url", "telegram://" + marker + "@elsewhere?chats=1"}}}})
                   .text;
    EXPECT_EQ(resolved("delete_notification_channel", {{"channelId", id}}), nullptr);
    // Log lines may still sit in a buffer. Without the flush, the search of the file could pass
    // simply because the text had not been written yet.
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  }
  EXPECT_EQ(answers.find("MARKER"), std::string::npos) << answers;
  const std::string logged = testing::read_file(log_file);
  // Guards the next check: an empty or wrong log file would also contain no marker.
  EXPECT_NE(logged.find("channel secret check"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("MARKER"), std::string::npos) << logged;
  EXPECT_EQ(testing::read_file(err_file).find("MARKER"), std::string::npos);

  EXPECT_EQ(refused_code("update_notification_channel",
                         {{"input", {{"id", "system-default"}, {"name", "System"}, {"url", "system://"}}}}),
            "notification_conflict");
  EXPECT_EQ(refused_code("delete_notification_channel", {{"channelId", "system-default"}}), "notification_conflict");
  EXPECT_EQ(refused_code("delete_notification_channel", {{"channelId", "no-such-channel"}}),
            "notification_channel_not_found");
  // The name is two spaces, so the daemon treats a blank name as missing. The desktop itself
  // forwards blank names unchanged.
  EXPECT_EQ(refused_code("create_notification_channel", {{"input", {{"name", "  "}, {"url", "ntfy://ntfy.sh/t"}}}}),
            "notification_invalid_input");
}

// Deleting is refused for built-in rules and resetting for the user's own, and both refusals carry
// the same code.
TEST_F(HomelabDaemon, BuiltInAlertRulesAreProtectedAndReset) {
  EXPECT_EQ(refused_code("delete_alert_rule", {{"ruleId", "preset-container-crash"}}), "alert_rule_builtin_protected");
  EXPECT_EQ(refused_code("delete_alert_rule", {{"ruleId", "no-such-rule"}}), "alert_rule_not_found");
  const auto rule = resolved("upsert_alert_rule",
                             {{"input", {{"name", "mine"}, {"kind", "restart_burst"}, {"scope", "all_containers"},
                                         {"params", {{"count", 3}, {"windowSeconds", 300}}}, {"severity", "info"}}}});
  // The id is passed on to the next calls, so the test stops here if there is none.
  ASSERT_TRUE(rule["id"].is_string()) << rule;
  EXPECT_EQ(rule["isBuiltin"], false);
  EXPECT_EQ(refused_code("reset_alert_rule_to_defaults", {{"ruleId", rule["id"]}}), "alert_rule_builtin_protected");
  EXPECT_EQ(resolved("delete_alert_rule", {{"ruleId", rule["id"]}}), nullptr);
  const auto reset = resolved("reset_alert_rule_to_defaults", {{"ruleId", "preset-restart-loop"}});
  EXPECT_EQ(reset["id"], "preset-restart-loop");
  EXPECT_EQ(reset["name"], "Restart loop");
  EXPECT_EQ(reset["isBuiltin"], true);
  // The list reads what the daemon wrote.
  const auto rules = resolved("list_alert_rules", nlohmann::json::object());
  // The rule added above has been deleted, so two rules remain and the reset has not added a copy.
  EXPECT_EQ(rules.size(), 2u) << rules;
}

TEST(HomelabWithoutDaemon, TheSystemChannelsTestStartsNoDaemon) {
  DaemonFolder folder;
  // Points the bootstrap at a binary that does not exist, so an attempt to start a daemon fails
  // visibly instead of passing unnoticed.
  testing::ScopedEnv missing("TIDEWHARF_DAEMON_BIN", (folder.path() / "no-daemon-here").string());
  testing::CommandRuntime runtime;
  runtime.ctx.app = folder.app();
  runtime.run(state::set_daemon_bootstrap_context(runtime.ctx.state, folder.app(), folder.path()));
  // Resolves although no daemon can start, which shows that this id is handled in the desktop and
  // announced as an event.
  EXPECT_EQ(runtime.resolved_text("send_test_notification", {{"channelId", "system-default"}}), "null");
  const auto events = folder.app()->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "homelab:system-notification");
  // The id is compared exactly: with a capital S it is an ordinary channel, is forwarded, and so
  // runs into the failing bootstrap.
  const testing::CommandAnswer other = runtime.call("send_test_notification", {{"channelId", "System-default"}});
  EXPECT_FALSE(other.resolved);
  EXPECT_TRUE(other.text.starts_with(
      R"({"type":"DaemonUnavailable","message":"Daemon unavailable: failed to bootstrap tidewharf-daemon: )"))
      << other.text;
  EXPECT_FALSE(std::filesystem::exists(folder.discovery())) << "no daemon was started";
  // Still the one event from the first call; the failed one raised none.
  EXPECT_EQ(folder.app()->events().size(), 1u);
}

// The process id of a child that has already gone.
std::uint32_t gone_pid() {
  // The child leaves through _exit, which skips exit handlers and does not flush the stdio buffers
  // copied from the parent.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  // Waiting reaps the child. Until then its pid would still belong to a zombie and could look like
  // a process that exists.
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<std::uint32_t>(child);
}

TEST(HomelabForwardMend, AStaleRecordsListenerIsNeverSentTheToken) {
  // The record names a daemon that has gone, and a port on which something
  // else now listens: a server of the test's own that would answer any call.
  DaemonFolder folder;
  // Would answer "[]" to any call, so a host list that came from it could not contain the
  // LOCALHOST entry checked below.
  testing::ScriptedHttpServer stranger(200, "application/json", "[]");
  folder.write_discovery(nlohmann::json{{"version", 1},
                                        {"pid", gone_pid()},
                                        {"port", stranger.port()},
                                        {"token", "leaked-token"},
                                        {"startedAt", "2024-05-01T10:00:00Z"}}
                             .dump());
  testing::CommandRuntime runtime;
  runtime.ctx.app = folder.app();
  runtime.run(state::set_daemon_bootstrap_context(runtime.ctx.state, folder.app(), folder.path()));
  const testing::CommandAnswer hosts = runtime.call("fleet_hosts", nlohmann::json::object());
  // Done before the assertions, which may leave the test early, so a daemon started by the call is
  // still ended with the folder.
  if (auto client = runtime.ctx.state.daemon_client_slot->value) folder.adopt(*client);
  ASSERT_TRUE(hosts.resolved) << hosts.text;
  EXPECT_EQ(nlohmann::json::parse(hosts.text)[0]["hostId"], "LOCALHOST");
  ASSERT_TRUE(runtime.ctx.state.daemon_client_slot->value);
  // The slot must hold the client of a newly started daemon, not one built from the stale record.
  EXPECT_NE(runtime.ctx.state.daemon_client_slot->value->endpoint().port, stranger.port());
  // The text after << is evaluated only when the check fails, and then there is at least one
  // request for front() to return.
  EXPECT_TRUE(stranger.requests().empty()) << stranger.requests().front();
}

}  // namespace
}  // namespace tidewharf::gui::commands
