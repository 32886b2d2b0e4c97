// The recreate commands through the command handler on the test engine, with
// the images they upgrade to in a private registry on a loopback port; the
// flow's frames on a recording channel.

#include "gui/commands/container/recreate.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "core/engine/url.hpp"
#include "gui/commands/command_call_test_support.hpp"
#include "gui/commands/engine_command_test_support.hpp"
#include "testing/local_registry.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/paths.hpp"
#include "testing/scripted_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

namespace tt = ::tidewharf::testing;
using test_support::CommandAnswer;

// Talks to the engine directly, beside the commands under test. A status of 300 or more fails the
// test but does not stop it. An empty body gives null, and a body that is not one JSON text gives
// a discarded value instead of an exception.
nlohmann::json engine_json(const tt::TestEngine& engine, const std::string& method, const std::string& path,
                           const std::string& body = {}) {
  const auto reply = tt::engine_request(engine, method, path, body);
  EXPECT_LT(reply.status, 300) << method << " " << path << ": " << reply.body;
  return reply.body.empty() ? nlohmann::json() : nlohmann::json::parse(reply.body, nullptr, false);
}

// For checks where a 404 is the wanted result, which engine_json would count as a failure.
int engine_status(const tt::TestEngine& engine, const std::string& path) {
  return tt::engine_request(engine, "GET", path).status;
}

// Filters and image changes hold quotes, braces and spaces, which cannot stand bare in a query.
std::string query_value(std::string_view text) { return core::engine::encode_query_component(text); }

// The frames a channel got, each parsed.
std::vector<nlohmann::json> recreate_frames(const std::shared_ptr<tt::RecordingChannel>& channel) {
  std::vector<nlohmann::json> frames;
  for (const auto& m : channel->messages()) frames.push_back(nlohmann::json::parse(m));
  return frames;
}

// "Step: message" of every data frame, the pull's own events left out and
// the backup name's time as <stamp>; and whether seq counts from 0 and the
// stream closes exactly once, at its end, with `closing`.
std::vector<std::string> recreate_steps(const std::vector<nlohmann::json>& frames, const std::string& closing) {
  // A channel without frames passes every check below and gives an empty list, so callers compare
  // the list or assert that it is not empty.
  std::vector<std::string> steps;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i]["seq"], i) << frames[i];
    // With three frames, 0 and 1 must be data and 2 must be the closing one. A closing frame that
    // came early would fail the type check for data.
    const bool last = i + 1 == frames.size();
    if (last) {
      EXPECT_EQ(frames[i]["type"], closing) << frames[i];
      continue;
    }
    EXPECT_EQ(frames[i]["type"], "data") << frames[i];
    const auto& p = frames[i]["payload"];
    const std::string message = p["message"];
    // The pull's events carry the same step as the flow's own record of the pull, so the two are
    // told apart by the message's start. An event must have its progress filled in, and any other
    // record must have it null.
    if (p["step"] == "PullingImage" && message.rfind("Pulling image: ", 0) != 0) {
      EXPECT_FALSE(p["pull_progress"].is_null()) << p;
      continue;
    }
    EXPECT_TRUE(p["pull_progress"].is_null()) << p;
    // The backup name ends in fourteen digits that differ from run to run. Only a message that
    // ends in "-bak-" and these digits is changed.
    steps.push_back(p["step"].get<std::string>() + ": " +
                    std::regex_replace(message, std::regex("-bak-[0-9]{14}$"), "-bak-<stamp>"));
  }
  return steps;
}

// Tells whether the pull reported any event, which recreate_steps checks but leaves out of its
// list.
bool recreate_pulled(const std::vector<nlohmann::json>& frames) {
  for (const auto& f : frames) {
    if (f["type"] == "data" && !f["payload"]["pull_progress"].is_null()) return true;
  }
  return false;
}

// The answer of a recreate whose stream stopped before its outcome.
nlohmann::json recreate_stream_cancelled() {
  return {{"type", "Other"}, {"message", "Upgrade stream cancelled before completion"}};
}

// A cancelled recreate must give false here: its stream just stops, and the cancellation is told
// by the command's answer alone.
bool recreate_closed(const std::vector<nlohmann::json>& frames) {
  for (const auto& f : frames) {
    if (f["type"] == "end" || f["type"] == "error") return true;
  }
  return false;
}

// A registry that takes connections and never answers holds the pull.
struct StalledRegistry {
  // Nothing in the tests reads from or writes to this socket, so a pull from it stays open until
  // it is cancelled or the listener is closed.
  tt::LoopbackListener listener = tt::listen_on_loopback();
  ~StalledRegistry() { ::close(listener.fd); }
  std::string image() const { return "127.0.0.1:" + std::to_string(listener.port) + "/tw-rc42/stalled:1"; }
};

// Works on the raw messages, as the waiting channel hands them over unparsed. The flow's first
// record is enough to know that the upgrade is registered and on its way.
bool recreate_pull_began(const std::vector<std::string>& messages) {
  for (const auto& m : messages) {
    if (m.find("Pulling image: ") != std::string::npos) return true;
  }
  return false;
}

// Tests on the real engine that share one registry and its images, while each makes its own
// containers. The shared part is set up once for the suite, and SetUp decides for each test
// whether it can run. TearDown removes containers by name prefix, so a test need not clean up
// after a failed assertion.
class RecreateEngineTest : public test_support::EngineCommandTest {
 protected:
  // One registry and two images per test program: repo:1, and repo:2 (also
  // repo:latest) with other Env and Cmd, pushed and then dropped locally so
  // that an upgrade pulls it.
  static void SetUpTestSuite() {
    std::string why;
    auto engine = tt::test_engine(&why);
    // Returns without a failure, since a missing engine or registry program is a reason to skip.
    // That is decided in SetUp, for each test.
    if (!engine || !tt::LocalRegistry::installed()) return;
    dir_ = std::make_unique<tt::TempDir>("tw-rc42");
    registry_ = std::make_unique<tt::LocalRegistry>(*dir_);
    if (!registry_->ready()) return;
    // The process id keeps the repositories of test programs that share an engine apart.
    repo_ = registry_->host() + "/tw-rc42-" + std::to_string(::getpid()) + "/app";
    // A commit needs a container to start from. This one is never started, as only its
    // configuration is changed by the commits.
    const auto seed = engine_json(*engine, "POST", "/containers/create?name=tw-rc42-seed-" + std::to_string(::getpid()),
                                  nlohmann::json{{"Image", tt::kTestImage}, {"Cmd", {"true"}}}.dump());
    const std::string seed_id = seed.value("Id", "");
    const std::string commit = "/commit?container=" + seed_id + "&repo=" + query_value(repo_);
    engine_json(*engine, "POST", commit + "&tag=1&changes=" + query_value("ENV TW_RC=1"), "{}");
    // Differs from repo:1 in Env and in Cmd, so that a test can tell whether an upgraded container
    // kept its own values or took over the image's. Each change is a query value of its own.
    const auto second = engine_json(*engine, "POST",
                                    commit + "&tag=2&changes=" + query_value("ENV TW_RC=2") +
                                        "&changes=" + query_value(R"(CMD ["sleep","1000"])"),
                                    "{}");
    second_image_ = second.value("Id", "");
    // Gives the second image another name, so repo:latest and repo:2 lead to the same image id.
    engine_json(*engine, "POST", "/images/" + repo_ + ":2/tag?repo=" + query_value(repo_) + "&tag=latest");
    for (const char* tag : {"1", "2", "latest"}) {
      const auto pushed = tt::engine_request(*engine, "POST", "/images/" + repo_ + "/push?tag=" + tag, "{}");
      // A push answers 200 as soon as it begins and reports a later failure inside the streamed
      // body, so the body has to be searched too. Returning here leaves `ready_` false, which
      // fails the tests in SetUp.
      if (pushed.status != 200 || pushed.body.find("\"error\"") != std::string::npos) {
        ADD_FAILURE() << "push " << tag << ": " << pushed.body;
        return;
      }
    }
    tt::engine_request(*engine, "DELETE", "/containers/" + seed_id);
    // Both names must go, or the image would stay on the engine and a pull would have nothing to
    // fetch. repo:1 stays, because make_container creates from it and a create does not pull.
    tt::engine_request(*engine, "DELETE", "/images/" + repo_ + ":2");
    tt::engine_request(*engine, "DELETE", "/images/" + repo_ + ":latest");
    // Set last, so that it is true only when the registry runs and all three tags were pushed.
    ready_ = true;
  }
  static void TearDownTestSuite() {
    std::string why;
    auto engine = tt::test_engine(&why);
    if (engine && !repo_.empty()) {
      // The statuses are not looked at, as a tag that no test pulled back answers 404.
      for (const char* tag : {"1", "2", "latest"}) tt::engine_request(*engine, "DELETE", "/images/" + repo_ + ":" + tag);
    }
    // The registry goes before the directory it was set up in.
    registry_.reset();
    dir_.reset();
  }

  void SetUp() override {
    EngineCommandTest::SetUp();
    // A skip in the base's SetUp returns from that function only, so it has to be asked for here
    // before going on.
    if (IsSkipped()) return;
    if (!tt::LocalRegistry::installed()) GTEST_SKIP() << "docker-registry is not installed";
    // Comes after the skips: with an engine and a registry program at hand, a setup that did not
    // finish is a failure and not a reason to skip.
    ASSERT_TRUE(ready_) << "the registry or its images could not be set up";
  }
  void TearDown() override {
    // There is no engine when the base skipped the test, and then no containers either.
    if (engine_) {
      // Every container of this test: the originals, their backups, the new ones.
      const std::string filters = query_value(nlohmann::json{{"name", {prefix()}}}.dump());
      const auto list = engine_json(*engine_, "GET", "/containers/json?all=1&filters=" + filters);
      for (const auto& c : list) {
        tt::engine_request(*engine_, "DELETE", "/containers/" + c.value("Id", "") + "?force=true");
      }
    }
    EngineCommandTest::TearDown();
  }

  // The test's own name is part of the prefix, so a container "refused" of RefusalsStartNothing is
  // called "tw-rc42-<pid>-RefusalsStartNothing-refused". TearDown and the name filters of the
  // tests rely on it.
  std::string prefix() const {
    return "tw-rc42-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-";
  }

  // A container of repo:1 with its own Env, Cmd and labels, stopped at once
  // when asked to stop; on no network unless the host configuration says.
  std::string make_container(const std::string& name, bool start,
                             nlohmann::json host_config = {{"NetworkMode", "none"}},
                             nlohmann::json extra = nlohmann::json::object()) {
    // SIGKILL is the stop signal because a sleep that runs as process 1 does not end on SIGTERM,
    // and each stop would wait for its timeout. Env, Cmd and the label differ from the image's, so
    // a lost setting shows after an upgrade.
    nlohmann::json body = {{"Image", repo_ + ":1"},       {"Env", {"TW_OWN=yes"}},
                           {"Cmd", {"sleep", "600"}},     {"Labels", {{"tw.rc42", "own"}}},
                           {"StopSignal", "SIGKILL"},     {"HostConfig", std::move(host_config)}};
    // Replaces whole top-level keys or adds new ones. An extra "ExposedPorts" joins the body,
    // while an extra "Env" would take the place of the one above.
    body.update(extra);
    const std::string full = prefix() + name;
    engine_json(*engine_, "POST", "/containers/create?name=" + full, body.dump());
    if (start) engine_json(*engine_, "POST", "/containers/" + full + "/start");
    return full;
  }

  // An upgrade of the container to the stalled registry's image, on a
  // thread of its own, once its pull has begun.
  std::future<CommandAnswer> start_stalled_upgrade(const std::string& name, const StalledRegistry& stalled,
                                                   const std::string& handle) {
    // The call blocks until the command is answered, so it needs its own thread. The name, image
    // and handle are copied, as this function returns while the thread still runs.
    auto pending = std::async(std::launch::async, [this, name, image = stalled.image(), handle] {
      return runtime_.call("upgrade_container",
                           {{"containerId", name}, {"newImage", image}, {"enableBackup", false}, {"channel", handle}});
    });
    // Without this wait a stop or a second upgrade could come before the first one is under way,
    // and would then find nothing to cancel.
    EXPECT_TRUE(runtime_.channel(handle)->wait_until_all(recreate_pull_began, std::chrono::seconds(30)));
    return pending;
  }

  // Takes a name or an id. After an upgrade the name leads to the new container, while the old id
  // leads to the backup or to a 404.
  nlohmann::json inspect(const std::string& container) {
    return engine_json(*engine_, "GET", "/containers/" + container + "/json");
  }

  static inline std::unique_ptr<tt::TempDir> dir_;
  static inline std::unique_ptr<tt::LocalRegistry> registry_;
  static inline std::string repo_;
  // The image id that both repo:2 and repo:latest stand for, compared with the "Image" of upgraded
  // containers.
  static inline std::string second_image_;
  static inline bool ready_ = false;
};

// Runs the same upgrade without and with a backup. The outcomes differ in the clean-up record, the
// backup name in the result and what is left of the old container.
TEST_F(RecreateEngineTest, UpgradesARunningContainerKeepingItsOwnConfiguration) {
  for (const bool backup : {false, true}) {
    const std::string name = make_container(backup ? "kept" : "removed", true);
    // Taken before the upgrade, since the name belongs to another container afterwards.
    const auto before = inspect(name);
    const std::string handle = std::string("channel:up-") + (backup ? "kept" : "removed");
    const auto answer = runtime_.call("upgrade_container", {{"containerId", name},
                                                            {"newImage", repo_ + ":2"},
                                                            {"enableBackup", backup},
                                                            {"credentials", nullptr},
                                                            {"channel", handle}});
    ASSERT_TRUE(answer.resolved) << answer.text;
    const std::string id = nlohmann::json::parse(answer.text).at("container_id");

    const auto frames = recreate_frames(runtime_.channel(handle));
    std::vector<std::string> expected = {"PullingImage: Pulling image: " + repo_ + ":2",
                                         "BackingUp: Stopping container", "BackingUp: Renaming to: " + name + "-bak-<stamp>",
                                         "CreatingContainer: Creating new container",
                                         "StartingContainer: Starting container"};
    // Without a backup the old container is still renamed first, and removed only once the new one
    // has started. That is why the clean-up comes so late in the list.
    if (!backup) expected.push_back("Done: Cleaning up backup");
    expected.push_back("Done: Upgrade complete");
    EXPECT_EQ(recreate_steps(frames, "end"), expected) << backup;
    // In the second round repo:2 is already on the engine from the first one, yet the pull must
    // run and report its events again.
    EXPECT_TRUE(recreate_pulled(frames));
    ASSERT_GE(frames.size(), 2U);
    // The last frame is the closing one, so the record with the result is the one before it.
    const auto& result = frames[frames.size() - 2]["payload"]["result"];
    EXPECT_EQ(result["new_container_id"], id);

    const auto after = inspect(name);
    EXPECT_EQ(after["Id"], id);
    EXPECT_EQ(after["State"]["Running"], true);
    // "Image" is the id the container runs on and shows that the pulled image is in use.
    // "Config.Image" below is the name as the caller gave it.
    EXPECT_EQ(after["Image"], second_image_);
    EXPECT_EQ(after["Config"]["Image"], repo_ + ":2");
    // The old container's own configuration, not the new image's.
    for (const char* key : {"Env", "Cmd", "Labels", "Hostname", "StopSignal"}) {
      EXPECT_EQ(after["Config"][key], before["Config"][key]) << key;
    }
    EXPECT_EQ(after["HostConfig"]["NetworkMode"], "none");
    if (backup) {
      ASSERT_TRUE(result["backup_container_name"].is_string()) << result;
      const std::string kept = result["backup_container_name"];
      EXPECT_TRUE(std::regex_match(kept, std::regex(name + "-bak-[0-9]{14}"))) << kept;
      const auto old = inspect(kept);
      // The backup is the original container itself under a new name, not a copy, so its id is
      // unchanged.
      EXPECT_EQ(old["Id"], before["Id"]);
      EXPECT_EQ(old["State"]["Running"], false);
    } else {
      EXPECT_TRUE(result["backup_container_name"].is_null()) << result;
      EXPECT_EQ(engine_status(*engine_, "/containers/" + before["Id"].get<std::string>() + "/json"), 404);
    }
  }
}

TEST_F(RecreateEngineTest, AStoppedContainerUpgradedFromAnUntaggedNameGetsLatestOnly) {
  // An earlier test may have pulled repo:2 back. It must be absent at the start, or the 404 check
  // further down would say nothing about this pull.
  tt::engine_request(*engine_, "DELETE", "/images/" + repo_ + ":2");
  const std::string name = make_container("stopped", false);
  const auto answer = runtime_.call(
      "upgrade_container", {{"containerId", name}, {"newImage", repo_}, {"enableBackup", false}, {"channel", "channel:s"}});
  ASSERT_TRUE(answer.resolved) << answer.text;
  // A container that was not running is neither stopped nor started, so those two records are
  // missing here.
  EXPECT_EQ(recreate_steps(recreate_frames(runtime_.channel("channel:s")), "end"),
            (std::vector<std::string>{"PullingImage: Pulling image: " + repo_,
                                      "BackingUp: Renaming to: " + name + "-bak-<stamp>",
                                      "CreatingContainer: Creating new container", "Done: Cleaning up backup",
                                      "Done: Upgrade complete"}));
  auto after = inspect(name);
  EXPECT_EQ(after["Id"], nlohmann::json::parse(answer.text)["container_id"]);
  // The replacement takes over the state too: it is created and left unstarted, as the original
  // was.
  EXPECT_EQ(after["State"]["Status"], "created");
  EXPECT_EQ(after["Image"], second_image_);
  // Only latest came: a bare name would have brought every tag.
  EXPECT_EQ(engine_status(*engine_, "/images/" + repo_ + ":2/json"), 404);

  // Without newImage the container's own image name is pulled again.
  const auto again =
      runtime_.call("upgrade_container", {{"containerId", name}, {"enableBackup", true}, {"channel", "channel:s2"}});
  ASSERT_TRUE(again.resolved) << again.text;
  const auto steps = recreate_steps(recreate_frames(runtime_.channel("channel:s2")), "end");
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), "PullingImage: Pulling image: " + repo_);
  EXPECT_EQ(inspect(name)["Config"]["Image"], repo_);
}

// An AutoRemove container cannot be kept as a backup, as stopping it deletes it. A port recreate
// is therefore refused, and an upgrade takes another route.
TEST_F(RecreateEngineTest, AnAutoRemoveContainerIsReplacedUnderItsName) {
  const std::string name = make_container("rm", true, {{"NetworkMode", "none"}, {"AutoRemove", true}});
  const auto before = inspect(name);
  // Exposures the check would refuse still get the AutoRemove refusal,
  // which comes first.
  const auto no_check = runtime_.call(
      "recreate_container_with_ports",
      {{"containerId", name},
       {"portExposures", {{{"container_port", 0}, {"protocol", "x"}, {"bindings", nlohmann::json::array()}}}},
       {"enableBackup", false},
       {"channel", "channel:p"}});
  EXPECT_EQ(nlohmann::json::parse(no_check.text),
            (nlohmann::json{{"type", "Other"},
                            {"message", "Port editing is unavailable for AutoRemove (--rm) containers because the "
                                        "original cannot be safely preserved"}}));
  // The refusal left no frame on the channel, and the next check shows the container was not
  // replaced.
  EXPECT_TRUE(runtime_.channel("channel:p")->messages().empty());
  EXPECT_EQ(inspect(name)["Id"], before["Id"]);

  const auto answer = runtime_.call("upgrade_container", {{"containerId", name},
                                                          {"newImage", repo_ + ":2"},
                                                          {"enableBackup", true},
                                                          {"channel", "channel:rm"}});
  ASSERT_TRUE(answer.resolved) << answer.text;
  const auto frames = recreate_frames(runtime_.channel("channel:rm"));
  // The new container is created before the old one is stopped, the reverse of the usual order. If
  // the create fails, the original has not been touched yet.
  EXPECT_EQ(recreate_steps(frames, "end"),
            (std::vector<std::string>{"PullingImage: Pulling image: " + repo_ + ":2",
                                      "CreatingContainer: Creating new container (AutoRemove flow)",
                                      "BackingUp: Stopping old container (AutoRemove will delete it)",
                                      "StartingContainer: Starting container", "Done: Upgrade complete"}));
  // No backup is named although the call asked for one with `enableBackup`.
  EXPECT_TRUE(frames[frames.size() - 2]["payload"]["result"]["backup_container_name"].is_null());
  const auto after = inspect(name);
  EXPECT_EQ(after["Id"], nlohmann::json::parse(answer.text)["container_id"]);
  EXPECT_EQ(after["State"]["Running"], true);
  EXPECT_EQ(after["HostConfig"]["AutoRemove"], true);
  // The old container is gone by the engine's own removal, and the name the new one was first
  // created under must be free again after its rename.
  EXPECT_EQ(engine_status(*engine_, "/containers/" + before["Id"].get<std::string>() + "/json"), 404);
  EXPECT_EQ(engine_status(*engine_, "/containers/" + name + "-upgrade-tmp/json"), 404);
}

// Replaces the published ports twice, first by two other ports with a backup and then by none
// without one. The image stays the same, so no pull shows among the records.
TEST_F(RecreateEngineTest, PortRecreatesReplaceThePublishedPorts) {
  const std::string old_port = std::to_string(tt::unused_loopback_port());
  const std::string new_port = std::to_string(tt::unused_loopback_port());
  const std::string name = make_container(
      "ports", true,
      {{"NetworkMode", "none"}, {"PortBindings", {{"80/tcp", {{{"HostIp", "127.0.0.1"}, {"HostPort", old_port}}}}}}},
      {{"ExposedPorts", {{"80/tcp", nlohmann::json::object()}}}});
  const auto moved = runtime_.call(
      "recreate_container_with_ports",
      {{"containerId", name},
       {"portExposures",
        nlohmann::json::parse(R"([{"container_port":8080,"protocol":"TCP","bindings":[{"host_ip":"127.0.0.1","host_port":")" +
                              new_port + R"("}]},[53,"udp",[]]])")},
       {"enableBackup", true},
       {"channel", "channel:m"}});
  ASSERT_TRUE(moved.resolved) << moved.text;
  EXPECT_EQ(recreate_steps(recreate_frames(runtime_.channel("channel:m")), "end"),
            (std::vector<std::string>{"BackingUp: Stopping container", "BackingUp: Renaming to: " + name + "-bak-<stamp>",
                                      "CreatingContainer: Creating new container",
                                      "StartingContainer: Starting container", "Done: Upgrade complete"}));
  auto after = inspect(name);
  EXPECT_EQ(after["Id"], nlohmann::json::parse(moved.text)["container_id"]);
  EXPECT_EQ(after["State"]["Running"], true);
  EXPECT_EQ(after["Config"]["Image"], repo_ + ":1");
  // The new exposures replace the old ones, so 80/tcp is gone. 53/udp has no bindings: it is
  // exposed here but has no entry in the port bindings below.
  EXPECT_EQ(after["Config"]["ExposedPorts"], nlohmann::json::parse(R"({"8080/tcp":{},"53/udp":{}})"));
  EXPECT_EQ(after["HostConfig"]["PortBindings"],
            nlohmann::json::parse(R"({"8080/tcp":[{"HostIp":"127.0.0.1","HostPort":")" + new_port + R"("}]})"));

  // An empty list publishes nothing; the backup of the first recreate stays.
  // Backup names end in the second they are formed, so the second recreate
  // waits for the next one: the same second would name the kept backup.
  const auto formed = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  while (std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) == formed) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto cleared = runtime_.call(
      "recreate_container_with_ports",
      {{"containerId", name}, {"portExposures", nlohmann::json::array()}, {"enableBackup", false}, {"channel", "channel:c"}});
  ASSERT_TRUE(cleared.resolved) << cleared.text;
  after = inspect(name);
  // The engine may report that nothing is exposed as null or as an empty object, and both are
  // accepted.
  EXPECT_TRUE(after["Config"]["ExposedPorts"].is_null() || after["Config"]["ExposedPorts"].empty()) << after["Config"];
  EXPECT_TRUE(after["HostConfig"]["PortBindings"].is_null() || after["HostConfig"]["PortBindings"].empty())
      << after["HostConfig"];
  // Exactly one backup is left, the one of the first recreate. The second recreate made one as
  // well but had to remove it, and must not have taken the older one along.
  const std::string filters = query_value(nlohmann::json{{"name", {name + "-bak-"}}}.dump());
  EXPECT_EQ(engine_json(*engine_, "GET", "/containers/json?all=1&filters=" + filters).size(), 1U);
}

// The registry asks for a login, so the same upgrade is tried without credentials, where it must
// fail and change nothing, and then with them.
TEST_F(RecreateEngineTest, AnUpgradeFromARegistryWithALoginPullsWithItsCredentials) {
  tt::TempDir locked_dir("tw-rc42-login");
  tt::LocalRegistry locked(locked_dir, {.tls = false, .user = "rc42", .password = "s3cret pass"});
  ASSERT_TRUE(locked.ready()) << tt::read_file(locked_dir / "registry.log");
  const std::string image = locked.host() + "/tw-rc42-" + std::to_string(::getpid()) + "/locked";
  // The private registry's host has to be part of the image name, as the engine finds the registry
  // to push to by that name.
  engine_json(*engine_, "POST", "/images/" + repo_ + ":1/tag?repo=" + query_value(image) + "&tag=1");
  // The engine's older form: the login as the push's body.
  const nlohmann::json login = {{"username", "rc42"}, {"password", "s3cret pass"}, {"serveraddress", locked.host()}};
  const auto pushed = tt::engine_request(*engine_, "POST", "/images/" + image + "/push?tag=1", login.dump());
  ASSERT_EQ(pushed.body.find("\"error\""), std::string::npos) << pushed.body;
  // With the tag gone from the engine, the upgrade has to get the image from the registry.
  tt::engine_request(*engine_, "DELETE", "/images/" + image + ":1");

  const std::string name = make_container("login", true);
  const std::string old_id = inspect(name)["Id"];
  const auto refused = runtime_.call(
      "upgrade_container", {{"containerId", name}, {"newImage", image + ":1"}, {"enableBackup", false}, {"channel", "channel:l1"}});
  EXPECT_FALSE(refused.resolved) << refused.text;
  EXPECT_NE(refused.text.find("DockerApiError"), std::string::npos) << refused.text;
  // The refused pull comes before the container is stopped or renamed, so it is still the same
  // one.
  EXPECT_EQ(inspect(name)["Id"], old_id);
  // The password in Base64 reaches the registry decoded.
  const auto answer = runtime_.call(
      "upgrade_container",
      {{"containerId", name},
       {"newImage", image + ":1"},
       {"enableBackup", false},
       {"credentials", {{"username", "rc42"}, {"credential", "czBjvpH7BONcf1M="}, {"serveraddress", locked.host()}}},
       {"channel", "channel:l2"}});
  ASSERT_TRUE(answer.resolved) << answer.text;
  EXPECT_EQ(inspect(name)["Config"]["Image"], image + ":1");
  // The upgraded container still uses this image until TearDown removes it, so the delete is
  // forced.
  tt::engine_request(*engine_, "DELETE", "/images/" + image + ":1?force=true");
}

// Calls that fail in their arguments, in the exposure check or at the inspection. None may send a
// frame or touch the container.
TEST_F(RecreateEngineTest, RefusalsStartNothing) {
  const std::string name = make_container("refused", false);
  const std::string gone = prefix() + "missing";
  // The same port twice, with the protocol in different case. The check must see both as 80/tcp.
  const nlohmann::json two_80 = nlohmann::json::parse(
      R"([{"container_port":80,"protocol":"tcp","bindings":[]},{"container_port":80,"protocol":"TCP","bindings":[]}])");
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string answer;  // a part of the rejection
  };
  // The answers take three forms: a plain string for arguments that cannot be read,
  // "DockerApiError" for a container the engine does not know, and "Other" or "Command" for values
  // refused on this side. An empty id is of the last kind, since it cannot stand in a request
  // path.
  const std::vector<Case> cases = {
      {"recreate_container_with_ports",
       {{"containerId", name}, {"portExposures", two_80}, {"enableBackup", false}, {"channel", "channel:r"}},
       R"({"type":"Other","message":"Duplicate port exposure: 80/tcp"})"},
      {"recreate_container_with_ports",
       {{"containerId", name}, {"portExposures", nullptr}, {"enableBackup", false}, {"channel", "channel:r"}},
       "invalid args `portExposures` for command `recreate_container_with_ports`"},
      {"recreate_container_with_ports",
       {{"containerId", name},
        {"portExposures", {{{"container_port", 80}, {"protocol", "tcp"}}}},
        {"enableBackup", false},
        {"channel", "channel:r"}},
       "missing field `bindings`"},
      {"upgrade_container", {{"containerId", name}, {"enableBackup", nullptr}, {"channel", "channel:r"}},
       "invalid args `enableBackup` for command `upgrade_container`"},
      {"upgrade_container", {{"containerId", name}, {"channel", "channel:r"}},
       R"("command upgrade_container missing required key enableBackup")"},
      {"upgrade_container", {{"containerId", gone}, {"enableBackup", false}, {"channel", "channel:r"}},
       R"({"type":"DockerApiError","message":"Docker responded with status code 404: )"},
      {"recreate_container_with_ports",
       {{"containerId", gone}, {"portExposures", nlohmann::json::array()}, {"enableBackup", false}, {"channel", "channel:r"}},
       R"({"type":"DockerApiError","message":"Docker responded with status code 404: )"},
      {"upgrade_container", {{"containerId", ""}, {"enableBackup", false}, {"channel", "channel:r"}},
       R"({"type":"Command")"},
  };
  for (const auto& c : cases) {
    const auto answer = runtime_.call(c.command, c.args);
    EXPECT_FALSE(answer.resolved) << c.args;
    EXPECT_NE(answer.text.find(c.answer), std::string::npos) << c.args << ": " << answer.text;
  }
  // All cases use one channel handle, so this single check covers them together.
  EXPECT_TRUE(runtime_.channel("channel:r")->messages().empty());
  EXPECT_EQ(inspect(name)["State"]["Status"], "created");
}

// The tag "nope" was never pushed, so the pull fails. That is the flow's first step, and the
// container must go on running untouched.
TEST_F(RecreateEngineTest, AFailedUpgradeEndsWithOneErrorFrameAndLeavesTheContainer) {
  const std::string name = make_container("nope", true);
  const auto before = inspect(name);
  const auto answer = runtime_.call(
      "upgrade_container",
      {{"containerId", name}, {"newImage", repo_ + ":nope"}, {"enableBackup", false}, {"channel", "channel:n"}});
  ASSERT_FALSE(answer.resolved);
  const auto error = nlohmann::json::parse(answer.text);
  EXPECT_EQ(error["type"], "DockerApiError") << error;
  const auto frames = recreate_frames(runtime_.channel("channel:n"));
  // One record of the pull and then the error frame; recreate_steps also checks that nothing
  // follows it.
  EXPECT_EQ(recreate_steps(frames, "error"), std::vector<std::string>{"PullingImage: Pulling image: " + repo_ + ":nope"});
  EXPECT_EQ(frames.back()["payload"]["code"], "other_error");
  // The channel and the command's answer must tell the same message. The kind of error differs, as
  // the frame has a general code while the answer keeps "DockerApiError".
  EXPECT_EQ(frames.back()["payload"]["message"], error["message"]);
  const auto after = inspect(name);
  EXPECT_EQ(after["Id"], before["Id"]);
  EXPECT_EQ(after["State"]["Running"], true);
}

TEST_F(RecreateEngineTest, ANetworkTheEngineLacksRollsTheUpgradeBack) {
  // With a bridge network the connect would succeed and there would be nothing to roll back.
  if (engine_status(*engine_, "/networks/bridge") != 404) GTEST_SKIP() << "the engine has a bridge network";
  // The default network mode names the "bridge" entry of the inspection,
  // which this engine cannot connect: the connect fails after the create.
  const std::string name = make_container("net", true, nlohmann::json::object());
  const auto before = inspect(name);
  const auto answer = runtime_.call(
      "upgrade_container", {{"containerId", name}, {"newImage", repo_ + ":2"}, {"enableBackup", false}, {"channel", "channel:b"}});
  ASSERT_FALSE(answer.resolved) << answer.text;
  EXPECT_EQ(nlohmann::json::parse(answer.text)["type"], "DockerApiError") << answer.text;
  const auto steps = recreate_steps(recreate_frames(runtime_.channel("channel:b")), "error");
  ASSERT_FALSE(steps.empty());
  // The flow got as far as the create, so the original had been stopped and renamed by then. The
  // checks below show that it has its name back and runs again.
  EXPECT_EQ(steps.back(), "CreatingContainer: Creating new container");
  const auto after = inspect(name);
  EXPECT_EQ(after["Id"], before["Id"]);
  EXPECT_EQ(after["State"]["Running"], true);
  // The filter matches every name that contains this one. A single hit means that neither the
  // half-made container nor a backup name is left.
  const std::string filters = query_value(nlohmann::json{{"name", {name}}}.dump());
  EXPECT_EQ(engine_json(*engine_, "GET", "/containers/json?all=1&filters=" + filters).size(), 1U);
}

// The stalled registry keeps the upgrade inside its pull, the step before the container is
// touched, so a cancel there must leave it running.
TEST_F(RecreateEngineTest, StopStreamDuringThePullCancelsTheUpgrade) {
  const std::string name = make_container("stop", true);
  const auto before = inspect(name);
  StalledRegistry stalled;
  auto pending = start_stalled_upgrade(name, stalled, "channel:stall");
  auto channel = runtime_.channel("channel:stall");
  // The stream is known by the scope "upgrade" and the container id as the command got it, which
  // is the name here.
  EXPECT_TRUE(runtime_.call("stop_stream", {{"scope", "upgrade"}, {"id", name}}).resolved);
  const CommandAnswer answer = pending.get();
  EXPECT_EQ(nlohmann::json::parse(answer.text),
            recreate_stream_cancelled());
  // The stream was cut off, so it has neither an end nor an error frame.
  EXPECT_FALSE(recreate_closed(recreate_frames(channel)));
  const auto after = inspect(name);
  EXPECT_EQ(after["Id"], before["Id"]);
  EXPECT_EQ(after["State"]["Running"], true);
}

// Upgrades of one container share a stream entry, so starting a second cancels the first.
// Otherwise two flows would stop and rename the same container.
TEST_F(RecreateEngineTest, ASecondUpgradeReplacesTheFirst) {
  const std::string name = make_container("twice", true);
  StalledRegistry stalled;
  auto first = start_stalled_upgrade(name, stalled, "channel:first");
  auto first_channel = runtime_.channel("channel:first");
  const auto second = runtime_.call(
      "upgrade_container",
      {{"containerId", name}, {"newImage", repo_ + ":2"}, {"enableBackup", false}, {"channel", "channel:second"}});
  ASSERT_TRUE(second.resolved) << second.text;
  // Waits for the first call's thread. It must have been answered as cancelled although its
  // registry never replied.
  EXPECT_EQ(nlohmann::json::parse(first.get().text),
            recreate_stream_cancelled());
  EXPECT_FALSE(recreate_closed(recreate_frames(first_channel)));
  const auto steps = recreate_steps(recreate_frames(runtime_.channel("channel:second")), "end");
  ASSERT_FALSE(steps.empty());
  // The cancel must not reach the newer stream, which has taken over the entry and runs to its
  // end.
  EXPECT_EQ(steps.back(), "Done: Upgrade complete");
  EXPECT_EQ(inspect(name)["Id"], nlohmann::json::parse(second.text)["container_id"]);
}

TEST_F(RecreateEngineTest, AClosedWindowStopsTheFramesButNotARecreatePastItsLastLook) {
  // `args` holds what differs between the commands; the container's name and the channel are added
  // in the loop, where they are known.
  struct Case {
    std::string name;
    std::string command;
    nlohmann::json args;
    bool replaced;  // whether the recreate still goes through
  };
  const std::vector<Case> cases = {
      // A port recreate's first record comes after its last look at the
      // cancel signal: it runs to its end in its own task.
      {"ports", "recreate_container_with_ports", {{"portExposures", nlohmann::json::array()}, {"enableBackup", false}},
       true},
      // An upgrade's first record comes before its pull, which the cancel
      // ends.
      {"pull", "upgrade_container", {{"newImage", repo_ + ":2"}, {"enableBackup", false}}, false},
  };
  for (const auto& c : cases) {
    const std::string name = make_container("closed-" + c.name, true);
    const std::string old_id = inspect(name)["Id"];
    const std::string handle = "channel:closed-" + c.name;
    // Set before the call, so the very first frame is refused as it would be by a closed window.
    runtime_.channel(handle)->refuse();
    auto args = c.args;
    args["containerId"] = name;
    args["channel"] = handle;
    const auto answer = runtime_.call(c.command, args);
    // The answer is the same in both cases, so it does not tell whether the container was
    // replaced. Only the engine can show that.
    EXPECT_EQ(nlohmann::json::parse(answer.text),
              recreate_stream_cancelled())
        << c.name;
    if (c.replaced) {
      // The command has been answered while the recreate still runs in its own task, so the engine
      // is asked every 50 ms, for up to 30 seconds. The wait ends once the old id answers 404 and
      // the name leads to a running container.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (std::chrono::steady_clock::now() < end &&
             (engine_status(*engine_, "/containers/" + old_id + "/json") != 404 ||
              tt::engine_request(*engine_, "GET", "/containers/" + name + "/json").body.find("\"Running\":true") ==
                  std::string::npos)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // Checked again after the loop, because running out of time also ends it.
      EXPECT_EQ(engine_status(*engine_, "/containers/" + old_id + "/json"), 404) << c.name;
      const auto after = inspect(name);
      EXPECT_NE(after["Id"], old_id) << c.name;
      EXPECT_EQ(after["State"]["Running"], true) << c.name;
    } else {
      const auto after = inspect(name);
      EXPECT_EQ(after["Id"], old_id) << c.name;
      EXPECT_EQ(after["State"]["Running"], true) << c.name;
    }
  }
}

// What the test engine cannot give: a pull that reports its failure as an
// event, whose text reaches the channel and the answer bare.
TEST(RecreateCommands, APullErrorEventEndsTheStreamWithItsText) {
  // The pull answers 200 and puts its failure into the second event of the body, so the status
  // alone looks like a success.
  tt::ScriptedEngine scripted({
      {"GET /version", {200, R"({"ApiVersion":"1.41","Version":"20.10.0"})"}},
      {"GET /containers/web/json", {200, R"({"Name":"/web","State":{"Running":true},"Config":{"Image":"app:1"}})"}},
      {"POST /images/create", {200, "{\"status\":\"Pulling from app\"}\r\n{\"error\":\"toomanyrequests: slow down\"}\r\n"}},
  });
  test_support::EngineCommands calls(scripted.socket_path());
  auto answer = calls.start("upgrade_container", {{"containerId", "web"}, {"enableBackup", false}, {"channel", "channel:e"}});
  // The answer arrives through the event loop, so the loop is run until one has come.
  ASSERT_TRUE(calls.run_until([&] { return answer->count() == 1; }));
  ASSERT_EQ(answer->rejected.size(), 1U);
  EXPECT_EQ(nlohmann::json::parse(answer->rejected.front()),
            (nlohmann::json{{"type", "Other"}, {"message", "toomanyrequests: slow down"}}));
  ASSERT_EQ(answer->channels.size(), 1U);
  std::vector<nlohmann::json> frames;
  for (const auto& m : answer->channels.front()->messages()) frames.push_back(nlohmann::json::parse(m));
  ASSERT_EQ(frames.size(), 3U);
  // The call gave no `newImage`, so the name "app:1" comes from the inspected configuration.
  EXPECT_EQ(frames[0]["payload"]["message"], "Pulling image: app:1");
  EXPECT_EQ(frames[1]["payload"]["message"], "Pulling from app");
  // The error frame carries on the count after the two data frames and is the last one. The failed
  // event itself is not sent as data first.
  EXPECT_EQ(frames[2], nlohmann::json::parse(
                           R"({"seq":2,"type":"error","payload":{"code":"other_error","message":"toomanyrequests: slow down"}})"));
  std::vector<std::string> seen;
  for (const auto& r : scripted.requests()) {
    // Leaves out the version query and the version prefix of the paths, so the list does not
    // depend on the API version agreed on.
    if (r.find("/version") == std::string::npos) seen.push_back(std::regex_replace(r, std::regex(" /v1\\.[0-9]+/"), " /"));
  }
  // The command's inspection, then the flow's own.
  EXPECT_EQ(seen, (std::vector<std::string>{"GET /containers/web/json", "GET /containers/web/json",
                                            "POST /images/create?fromImage=app%3A1"}));
}

}  // namespace
}  // namespace tidewharf::gui::commands
