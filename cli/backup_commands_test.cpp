// `container backup` and `container restore` end to end: the built program,
// the daemon it starts and the private test engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/engine_test_support.hpp"
#include "cli/process_test_support.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/offline_backup_engine.hpp"
#include "testing/paths.hpp"
#include "testing/sshd_user_socket.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::cli {
namespace {

using Json = nlohmann::json;
using test::EngineCommands;
using test::unique;

TEST_F(EngineCommands, BackupAndRestoreRoundTrip) {
  const std::string name = make_container(unique("bk"));
  const std::string volume = unique("bkvol");
  ASSERT_EQ(engine("POST", "/volumes/create", Json{{"Name", volume}}.dump()).status, 201);
  cleanup_.push_back("/volumes/" + volume + "?force=true");
  engine("DELETE", "/containers/" + name + "?force=true");
  // An image name of the test's own: the restore gives the image its archived
  // name back, which must not move the name other tests share.
  const std::string image = unique("bkimg") + ":1";
  ASSERT_EQ(engine("POST", "/images/tidewharf-test:latest/tag?repo=" + image.substr(0, image.size() - 2) + "&tag=1")
                .status,
            201);
  cleanup_.push_back("/images/" + image + "?force=true");
  ASSERT_EQ(engine("POST", "/containers/create?name=" + name,
                   Json{{"Image", image}, {"Cmd", {"sleep", "300"}},
                        {"HostConfig", {{"Binds", {volume + ":/data"}}}}}.dump())
                .status,
            201);
  testing::TempDir dir("tw-cli-backup");
  const auto archive = (dir / "web.tar.gz").string();

  const auto backup = ok({"container", "backup", name, "--output", archive, "--no-pause"});
  EXPECT_NE(backup.out.find("[1/6] Inspecting container"), std::string::npos) << backup.out;
  EXPECT_NE(backup.out.find("backup completed: " + archive + " ("), std::string::npos) << backup.out;
  ASSERT_TRUE(std::filesystem::exists(archive));

  // An existing output needs --force.
  const auto again = home_.run({"container", "backup", name, "--output", archive});
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.err.find("outputPath already exists"), std::string::npos) << again.err;

  engine("DELETE", "/containers/" + name + "?force=true");
  EXPECT_NE(home_.run({"container", "restore", archive}).err.find("restore requires --yes"), std::string::npos);
  const auto restore = ok({"--yes", "container", "restore", archive, "--volume-strategy", "skip", "--json"});
  std::string id;
  for (std::size_t at = 0; at < restore.out.size();) {
    const auto end = restore.out.find('\n', at);
    const auto frame = Json::parse(restore.out.substr(at, end - at));
    if (frame["type"] == "data" && frame["payload"]["type"] == "restoreCompleted") id = frame["payload"]["containerId"];
    at = end == std::string::npos ? restore.out.size() : end + 1;
  }
  ASSERT_FALSE(id.empty()) << restore.out;
  EXPECT_EQ(inspect(id)["Name"], "/" + name);
  EXPECT_EQ(inspect(id)["HostConfig"]["Binds"][0], volume + ":/data");
}

// An engine that lacks the helper image and cannot pull it: the backup ends
// with the engine's failure (its code), told as what the backup needed,
// whether the daemon reaches the engine over its socket, over TCP or, for a
// saved SSH host, over SSH.
TEST(BackupOffline, AHelperImageThatCannotBePulledIsAnEngineError) {
  testing::ScriptedEngine engine(testing::offline_backup_routes());
  const auto fails_as_an_engine_error = [](test::CliHome& home, const std::vector<std::string>& host) {
    testing::TempDir dir("tw-cli-offline");
    std::vector<std::string> args = host;
    args.insert(args.end(), {"container", "backup", "web", "--output", (dir / "web.tar.gz").string()});
    const auto run = home.run(args);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string last = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
    // A stream's error frame, its code and text kept whole.
    EXPECT_EQ(Json::parse(last),
              (Json{{"code", "stream_error"},
                    {"message", "stream ended with error: code=docker_error message=" + testing::offline_pull_error()}}))
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "web.tar.gz"));
  };
  testing::LoopbackRelay relay(engine.socket_path());
  const std::pair<const char*, Json> local_settings[] = {
      {"local", {{"dockerSocketPath", engine.socket_path()}}},
      {"tcp", {{"localConnectionType", "tcp"}, {"tcpAddress", "tcp://127.0.0.1:" + std::to_string(relay.port())}}},
  };
  for (const auto& [kind, settings] : local_settings) {
    SCOPED_TRACE(kind);
    test::CliHome home;
    std::filesystem::create_directories(home.data_dir());
    std::ofstream(home.data_dir() / "persist.json") << Json{{"persist", settings}}.dump();
    fails_as_an_engine_error(home, {});
  }
  EXPECT_GT(relay.connections(), 0);

  // A saved SSH host, pinned, whose user reaches the engine through a
  // socket of its own.
  SCOPED_TRACE("ssh");
  TIDEWHARF_REQUIRE_SSHD(sshd);
  testing::SshdUserSocket far(sshd, engine.socket_path());
  test::CliHome home;
  const auto pin = sshd.host_key("host_ed25519");
  const Json host{{"label", "far"},          {"icon", "server"},
                  {"connectionType", "ssh"}, {"address", "127.0.0.1"},
                  {"port", sshd.port},       {"username", sshd.user},
                  {"authType", "password"},  {"credential", sshd.password()},
                  {"socketPath", far.path()}, {"hostKeyAlgorithm", pin.first},
                  {"hostKeyFingerprint", pin.second}};
  const auto created = home.run({"call", "host_create", host.dump()});
  ASSERT_EQ(created.status, 0) << created.err;
  fails_as_an_engine_error(home, {"--host", Json::parse(created.out).at("id").get<std::string>()});
  EXPECT_GT(far.connections(), 0);
}

}  // namespace
}  // namespace tidewharf::cli
