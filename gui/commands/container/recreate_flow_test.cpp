// The recreate flow's exact requests, its rollbacks and its cancellation,
// on the scripted engine: refusals at every step, a pull that reports an
// error, and an engine that never deletes an AutoRemove container, none of
// which the test engine gives on demand.

#include "gui/commands/container/recreate_flow.hpp"

#include <gtest/gtest.h>

#include <regex>

#include <boost/asio/this_coro.hpp>

#include "core/error/command_error.hpp"
#include "testing/async.hpp"
#include "testing/scripted_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

namespace asio = boost::asio;
using core::error::CommandError;
using testing::ScriptedEngine;
using Routes = std::map<std::string, ScriptedEngine::Reply>;

// The container sits on two networks. "front" is also its NetworkMode, so its endpoint settings go
// into the create body, and "side" is the one left to join by a connect request of its own. The
// name has the engine's leading slash, while the expected requests say plain "web".
constexpr const char* kWebInspection = R"({
  "Id": "old1", "Name": "/web", "State": {"Running": true},
  "Config": {"Image": "app:1", "Env": ["A=1"]},
  "HostConfig": {"NetworkMode": "front"},
  "NetworkSettings": {"Networks": {"front": {"Aliases": ["w"]}, "side": {}}}})";

// Three events, each ended by CRLF; the second one's line end opens the third literal. The last
// event has nothing but an id, which makes a record with an empty message.
constexpr const char* kPullEvents =
    "{\"status\":\"Pulling from app\",\"id\":\"2\"}\r\n"
    "{\"status\":\"Downloading\",\"progressDetail\":{\"current\":5,\"total\":10},\"progress\":\"[==>  ]\",\"id\":\"l1\"}"
    "\r\n{\"id\":\"l1\"}\r\n";

// Replies for a run in which nothing is refused, keyed by method and path without version or
// query. A backup name holds the time of the run, so no fixed key here can name it; the cases only
// check that its delete or rename back was requested.
Routes recreate_routes(const nlohmann::json& inspection) {
  return {
      {"GET /containers/web/json", {200, inspection.dump()}},
      {"POST /images/create", {200, kPullEvents}},
      {"POST /containers/web/stop", {204, ""}},
      {"POST /containers/web/rename", {204, ""}},
      {"POST /containers/web/start", {204, ""}},
      {"POST /containers/create", {201, R"({"Id":"new1","Warnings":[]})"}},
      {"POST /networks/side/connect", {200, ""}},
      {"POST /containers/new1/start", {204, ""}},
      {"DELETE /containers/new1", {204, ""}},
      {"POST /containers/web-upgrade-tmp/rename", {204, ""}},
  };
}

// Kept leaves the sender untouched in the coroutine's frame for the whole run. The other two act
// before the flow starts, so no case depends on timing.
enum class CancelMode { Kept, Fired, Dropped };

// Either the result or the failure is set after a run, not both. The records are filled in both
// cases, so a failing run's progress can be checked too.
struct FlowOutcome {
  std::optional<ContainerUpgradeResult> result;
  std::optional<CommandError> failure;
  std::vector<ContainerUpgradeProgress> records;
};

FlowOutcome run_recreate_flow_on(const std::string& socket, RecreateRequest request, CancelMode mode) {
  // The coroutine reads the function's arguments through the captures of a temporary closure. That
  // closure lives until the end of this full expression, which is enough because run_async hands
  // back the finished outcome.
  return testing::run_async([&]() -> asio::awaitable<FlowOutcome> {
    auto executor = co_await asio::this_coro::executor;
    auto progress = streaming::make_task_progress<ContainerUpgradeProgress>(executor);
    auto cancel = core::streaming::make_cancel_signal(executor);
    if (mode == CancelMode::Fired) cancel.sender.fire();
    if (mode == CancelMode::Dropped) cancel.sender.drop();
    core::engine::EngineClient engine(core::engine::EngineEndpoint::unix_socket(socket));
    FlowOutcome out;
    try {
      out.result = co_await recreate_container_flow(std::move(request), std::move(engine), std::move(progress.sender),
                                                    std::move(cancel.receiver));
    } catch (const CommandError& e) {
      // Only the flow's own error type becomes an outcome. Any other exception leaves the
      // coroutine, and the records are then not collected.
      out.failure = e;
    }
    // Reading starts only once the flow has ended, which works because its channel is unbounded
    // and no send waits for a reader.
    bool more = true;
    while (more) {
      // try_receive does not wait: false means nothing was ready and ends the loop. An entry with
      // an error or without a record is skipped but does not end it.
      more = progress.receiver->try_receive([&](boost::system::error_code ec, std::optional<ContainerUpgradeProgress> r) {
        if (!ec && r) out.records.push_back(std::move(*r));
      });
    }
    co_return out;
  }());
}

// Requests without the version prefix, the backup name's time as <stamp>.
std::vector<std::string> recreate_requests_seen(ScriptedEngine& engine) {
  std::vector<std::string> out;
  for (auto line : engine.requests()) {
    // The blank before the slash ties the match to the start of the path, so "POST
    // /v1.N/containers/create" becomes "POST /containers/create" and later parts of the path stay
    // as they are.
    line = std::regex_replace(line, std::regex(" /v1\\.[0-9]+/"), " /");
    out.push_back(std::regex_replace(line, std::regex("-bak-[0-9]{14}"), "-bak-<stamp>"));
  }
  return out;
}

// Gives each record as "Step: message", with the backup time masked as in the requests, so that
// whole lists compare equal from run to run.
std::vector<std::string> recreate_messages(const FlowOutcome& out) {
  std::vector<std::string> messages;
  for (const auto& r : out.records) {
    // The new container's id comes back as the coroutine's return value, so no progress record may
    // carry a result.
    EXPECT_FALSE(r.result);
    std::string step = json::to_text(r.step);
    // The step's JSON text is a quoted string. Dropping the first and last character turns the six
    // characters of "Done" with its quotes into the bare four.
    messages.push_back(step.substr(1, step.size() - 2) + ": " +
                       std::regex_replace(r.message, std::regex("-bak-[0-9]{14}"), "-bak-<stamp>"));
  }
  return messages;
}

// With backup left false, a successful run deletes the renamed old container; true keeps it and
// reports its name.
RecreateRequest upgrade_web(std::string image, bool backup = false) {
  return {"web", RecreateNewImage{std::move(image), std::nullopt}, backup};
}
// An empty list is still a valid port recreate: it passes the check and runs the whole flow
// without a pull.
RecreateRequest ports_of_web(std::vector<PortExposureSpec> exposures = {}) {
  return {"web", RecreatePortExposures{std::move(exposures)}, false};
}

// The flow's own opening record, then one for each event of kPullEvents. It fits only runs that
// pull "app:2" with the default pull reply.
const std::vector<std::string> kPulled = {"PullingImage: Pulling image: app:2", "PullingImage: Pulling from app",
                                          "PullingImage: Downloading", "PullingImage: "};

// The first list is taken by value, so appending to it leaves the shared kPulled unchanged.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each case changes a few replies of the smooth run and pins the exact list of requests. The order
// matters as much as the content, since it shows how far the flow got and which of its changes it
// undid.
TEST(RecreateFlow, RequestsProgressAndRollbacksByStep) {
  auto inspection = nlohmann::json::parse(kWebInspection);
  auto stopped = inspection;
  stopped["State"]["Running"] = false;
  const std::string get = "GET /containers/web/json";
  // A tag stays inside fromImage with its colon encoded as %3A. An image without tag gets a
  // separate tag=latest instead, and a digest gets no tag parameter at all.
  const std::string pull = "POST /images/create?fromImage=app%3A2";
  const std::string stop = "POST /containers/web/stop";
  const std::string to_backup = "POST /containers/web/rename?name=web-bak-<stamp>";
  const std::string create = "POST /containers/create?name=web";
  const std::string connect = "POST /networks/side/connect";
  const std::string start_new = "POST /containers/new1/start";
  const std::string remove_backup = "DELETE /containers/web-bak-<stamp>";
  const std::string remove_new = "DELETE /containers/new1";
  const std::string back = "POST /containers/web-bak-<stamp>/rename?name=web";
  const std::string restart_old = "POST /containers/web/start";
  struct Case {
    std::string name;
    nlohmann::json inspection;
    Routes changed;
    RecreateRequest request;
    std::vector<std::string> requests;
    std::string error;  // "type: message"; empty for success
    // An empty list means the messages are not compared, so a case cannot state here that a run
    // sent none.
    std::vector<std::string> messages = {};  // checked when given
    bool kept_backup = false;
  };
  // In a rollback the new container is deleted first, because it holds the name "web" that the old
  // one needs back; the restart comes last, and only if the old one was running. The error
  // reported is that of the refused step, not of the undoing.
  const std::vector<Case> cases = {
      {"running, backup removed", inspection, {}, upgrade_web("app:2"),
       {get, pull, stop, to_backup, create, connect, start_new, remove_backup}, "",
       joined(kPulled, {"BackingUp: Stopping container", "BackingUp: Renaming to: web-bak-<stamp>",
                        "CreatingContainer: Creating new container", "StartingContainer: Starting container",
                        "Done: Cleaning up backup"})},
      {"running, backup kept", inspection, {}, upgrade_web("app:2", true),
       {get, pull, stop, to_backup, create, connect, start_new}, "",
       joined(kPulled, {"BackingUp: Stopping container", "BackingUp: Renaming to: web-bak-<stamp>",
                        "CreatingContainer: Creating new container", "StartingContainer: Starting container"}),
       true},
      {"stopped: neither stopped nor started", stopped, {}, upgrade_web("app:2"),
       {get, pull, to_backup, create, connect, remove_backup}, "",
       joined(kPulled, {"BackingUp: Renaming to: web-bak-<stamp>", "CreatingContainer: Creating new container",
                        "Done: Cleaning up backup"})},
      {"an image without tag pulls latest", stopped, {}, upgrade_web("app"),
       {get, "POST /images/create?fromImage=app&tag=latest", to_backup, create, connect, remove_backup}, ""},
      {"a registry port is no tag", stopped, {}, upgrade_web("127.0.0.1:5000/team/app"),
       {get, "POST /images/create?fromImage=127.0.0.1%3A5000%2Fteam%2Fapp&tag=latest", to_backup, create, connect,
        remove_backup},
       ""},
      {"a digest is pulled as it is", stopped, {}, upgrade_web("app@sha256:ab"),
       {get, "POST /images/create?fromImage=app%40sha256%3Aab", to_backup, create, connect, remove_backup}, ""},
      {"a pull event with an error", inspection,
       {{"POST /images/create", {200, "{\"status\":\"Pulling\"}\n{\"error\":\"manifest unknown\"}\n"}}},
       upgrade_web("app:2"), {get, pull}, "Other: manifest unknown",
       {"PullingImage: Pulling image: app:2", "PullingImage: Pulling"}},
      {"a refused pull", inspection, {{"POST /images/create", {500, R"({"message":"bad reference"})"}}},
       upgrade_web("app:2"), {get, pull}, "DockerApiError: Docker responded with status code 500: bad reference"},
      {"a failed inspection", inspection, {{"GET /containers/web/json", {404, R"({"message":"No such container: web"})"}}},
       upgrade_web("app:2"), {get}, "DockerApiError: Docker responded with status code 404: No such container: web"},
      {"a refused rename is not undone", inspection, {{"POST /containers/web/rename", {409, R"({"message":"taken"})"}}},
       upgrade_web("app:2"), {get, pull, stop, to_backup},
       "DockerApiError: Docker responded with status code 409: taken"},
      {"a refused create renames back and restarts", inspection,
       {{"POST /containers/create", {409, R"({"message":"port is already allocated"})"}}}, upgrade_web("app:2"),
       {get, pull, stop, to_backup, create, back, restart_old},
       "DockerApiError: Docker responded with status code 409: port is already allocated"},
      {"a refused connect removes the new one", inspection,
       {{"POST /networks/side/connect", {404, R"({"message":"network side not found"})"}}}, upgrade_web("app:2"),
       {get, pull, stop, to_backup, create, connect, remove_new, back, restart_old},
       "DockerApiError: Docker responded with status code 404: network side not found"},
      {"a refused start removes the new one", inspection,
       {{"POST /containers/new1/start", {500, R"({"message":"cannot start"})"}}}, upgrade_web("app:2"),
       {get, pull, stop, to_backup, create, connect, start_new, remove_new, back, restart_old},
       "DockerApiError: Docker responded with status code 500: cannot start"},
      {"a stopped one is not restarted in a rollback", stopped,
       {{"POST /containers/create", {500, R"({"message":"no"})"}}}, upgrade_web("app:2"),
       {get, pull, to_backup, create, back}, "DockerApiError: Docker responded with status code 500: no"},
      {"a port recreate pulls nothing", inspection, {}, ports_of_web(),
       {get, stop, to_backup, create, connect, start_new, remove_backup}, "",
       {"BackingUp: Stopping container", "BackingUp: Renaming to: web-bak-<stamp>",
        "CreatingContainer: Creating new container", "StartingContainer: Starting container",
        "Done: Cleaning up backup"}},
      {"exposures the check refuses", inspection, {}, ports_of_web({{80, "sctp", {}}}), {get},
       "Other: Invalid protocol: sctp"},
      {"AutoRemove, not running: renamed, not started",
       [&] {
         // Works on a copy, so the other stopped cases keep AutoRemove unset. This case also shows
         // that the AutoRemove strategy goes on after a refused connect, and that it reports no
         // backup name although one was asked for.
         auto j = stopped;
         j["HostConfig"]["AutoRemove"] = true;
         return j;
       }(),
       {{"POST /networks/side/connect", {404, R"({"message":"gone"})"}}}, upgrade_web("app:2", true),
       {get, pull, "POST /containers/create?name=web-upgrade-tmp", connect,
        "POST /containers/web-upgrade-tmp/rename?name=web"},
       "", joined(kPulled, {"CreatingContainer: Creating new container (AutoRemove flow)"})},
  };
  for (const auto& c : cases) {
    // Routes and engine are built anew for each case, so neither a changed reply nor a logged
    // request reaches the next one.
    Routes routes = recreate_routes(c.inspection);
    for (const auto& [key, reply] : c.changed) routes[key] = reply;
    ScriptedEngine engine(routes);
    const auto out = run_recreate_flow_on(engine.socket_path(), c.request, CancelMode::Kept);
    EXPECT_EQ(recreate_requests_seen(engine), c.requests) << c.name;
    if (c.error.empty()) {
      // The assertion guards the dereferences below. It also ends the whole test, so cases after a
      // failing one do not run.
      ASSERT_TRUE(out.result) << c.name << ": " << (out.failure ? out.failure->what() : "");
      EXPECT_EQ(out.result->new_container_id, "new1") << c.name;
      if (c.kept_backup) {
        ASSERT_TRUE(out.result->backup_container_name) << c.name;
        // Fourteen digits are four for the year and two each for month, day, hour, minute and
        // second. regex_match needs the whole name to fit, so nothing may follow them.
        EXPECT_TRUE(std::regex_match(*out.result->backup_container_name, std::regex("web-bak-[0-9]{14}"))) << c.name;
      } else {
        EXPECT_FALSE(out.result->backup_container_name) << c.name;
      }
    } else {
      ASSERT_TRUE(out.failure) << c.name;
      EXPECT_EQ(std::string(out.failure->type_tag()) + ": " + out.failure->message(), c.error) << c.name;
    }
    if (!c.messages.empty()) EXPECT_EQ(recreate_messages(out), c.messages) << c.name;
  }
}

TEST(RecreateFlow, PullRecordsCarryTheEngineEvent) {
  ScriptedEngine engine(recreate_routes(nlohmann::json::parse(kWebInspection)));
  const auto out = run_recreate_flow_on(engine.socket_path(), upgrade_web("app:2"), CancelMode::Kept);
  // Guards the fixed indexes below: record 0 is the flow's own opening message, and records 1 to 3
  // belong to the three pull events.
  ASSERT_GE(out.records.size(), 4U);
  EXPECT_FALSE(out.records[0].pull_progress);
  const UpgradePullProgress downloading{"Downloading", "[==>  ]", ipc::PullProgressDetail{5, 10}, "l1", std::nullopt};
  EXPECT_EQ(out.records[2].pull_progress, downloading);
  // Fields the event lacks stay unset instead of becoming empty strings, even though the record's
  // message is empty.
  const UpgradePullProgress bare{std::nullopt, std::nullopt, std::nullopt, "l1", std::nullopt};
  EXPECT_EQ(out.records[3].pull_progress, bare);
  for (std::size_t i = 4; i < out.records.size(); ++i) EXPECT_FALSE(out.records[i].pull_progress) << i;
}

TEST(RecreateFlow, CancelBeforeTheFirstChangeTouchesNoContainer) {
  struct Case {
    std::string name;
    RecreateRequest request;
    CancelMode mode;
    std::string error;  // empty: the recreate goes through
  };
  // The pull ends on a fired and on a dropped signal alike, the checkpoint only on a fired one.
  // Port recreates have no pull, so they reach the checkpoint with the signal still unread.
  const std::vector<Case> cases = {
      {"fired during the pull", upgrade_web("app:2"), CancelMode::Fired, "Upgrade cancelled"},
      {"dropped during the pull", upgrade_web("app:2"), CancelMode::Dropped, "Upgrade cancelled"},
      {"fired before the checkpoint", ports_of_web(), CancelMode::Fired, "Recreate cancelled"},
      {"dropped is no stop at the checkpoint", ports_of_web(), CancelMode::Dropped, ""},
  };
  for (const auto& c : cases) {
    ScriptedEngine engine(recreate_routes(nlohmann::json::parse(kWebInspection)));
    const auto out = run_recreate_flow_on(engine.socket_path(), c.request, c.mode);
    std::vector<std::string> containers;
    for (const auto& r : recreate_requests_seen(engine)) {
      // The pull may or may not have reached the engine before the cancel.
      if (r.find("/images/create") == std::string::npos) containers.push_back(r);
    }
    if (c.error.empty()) {
      EXPECT_TRUE(out.result) << c.name;
      // More than the inspection must have been requested, which shows that the flow went past the
      // checkpoint.
      EXPECT_GT(containers.size(), 1U) << c.name;
      continue;
    }
    ASSERT_TRUE(out.failure) << c.name;
    EXPECT_EQ(out.failure->kind(), CommandError::Kind::Other) << c.name;
    EXPECT_EQ(out.failure->message(), c.error) << c.name;
    EXPECT_EQ(containers, std::vector<std::string>{"GET /containers/web/json"}) << c.name;
  }
}

TEST(RecreateFlow, AutoRemoveWaitGivesUpAfterThirtyLooksThenRenames) {
  auto inspection = nlohmann::json::parse(kWebInspection);
  inspection["HostConfig"]["AutoRemove"] = true;
  Routes routes = recreate_routes(inspection);
  // An engine that never deletes the old container, which keeps its name.
  routes["POST /containers/web-upgrade-tmp/rename"] = {409, R"({"message":"name web in use"})"};
  // The connect is refused as well, yet the stop is still expected after it: here a failed connect
  // does not end the flow.
  routes["POST /networks/side/connect"] = {500, R"({"message":"no"})"};
  ScriptedEngine engine(routes);
  const auto began = std::chrono::steady_clock::now();
  const auto out = run_recreate_flow_on(engine.socket_path(), upgrade_web("app:2", true), CancelMode::Kept);
  const auto waited = std::chrono::steady_clock::now() - began;
  std::vector<std::string> expected = {"GET /containers/web/json", "POST /images/create?fromImage=app%3A2",
                                       "POST /containers/create?name=web-upgrade-tmp", "POST /networks/side/connect",
                                       "POST /containers/web/stop"};
  // Each look is the same request as the first inspection, so that line appears 31 times in all.
  for (int i = 0; i < 30; ++i) expected.push_back("GET /containers/web/json");
  // After the last look the rename is tried anyway, and its refusal becomes the flow's error.
  expected.push_back("POST /containers/web-upgrade-tmp/rename?name=web");
  EXPECT_EQ(recreate_requests_seen(engine), expected);
  // Thirty pauses of 200 ms make 6000 ms. Only a lower bound is checked, as the measured time
  // covers the whole run and a slow machine may add to it.
  EXPECT_GE(waited, std::chrono::milliseconds(30 * 200));
  ASSERT_TRUE(out.failure);
  EXPECT_EQ(out.failure->message(), "Docker responded with status code 409: name web in use");
  EXPECT_EQ(recreate_messages(out),
            joined(kPulled, {"CreatingContainer: Creating new container (AutoRemove flow)",
                             "BackingUp: Stopping old container (AutoRemove will delete it)"}));
}

}  // namespace
}  // namespace tidewharf::gui::commands
