// Every method of the container, image, volume, network and system families
// through a served daemon on the test engine, once by the call route and
// once by the method's own path. The local host reaches the engine through
// a loopback relay, whose connection count shows which calls reached the
// engine beyond the host step's ping.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "daemon/context.hpp"
#include "daemon/served_daemon_test_support.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::daemon {
namespace {

using nlohmann::json;

// A discarded value can stand for "not checked" because it differs from null, which many rows
// expect as the real answer, and because a successful json::parse does not return one.
const json kAny = json(json::value_t::discarded);

// One call of the scenario. Texts in braces in `params` ("{ctr}") are the
// scenario's names and the values saved by earlier rows.
struct Row {
  // Follows /v1/call/ in the target of the call route. The path route uses it too, to spot
  // remove_container, whose success has another status there.
  std::string rpc;
  std::string path;
  // JSON text that is parsed only after the names are filled in, so a value put inside a string
  // must not hold quotes or backslashes.
  std::string params;
  // Sent beside params in the body. Rows that leave it false on a destructive method expect the
  // refusal.
  bool confirm = false;
  // Value of the X-Tidewharf-Host header; none sends no header. Both cases matter: fetch_logs
  // without it is answered 404, and ping_host with it is answered 400.
  std::optional<std::string> host;
  // The status on the call route. By path, a 200 for remove_container is read as 204.
  unsigned status = 200;
  // Each member must be present with this value (recursively for objects;
  // an empty array stands for any array); null matches only null; kAny
  // checks nothing.
  json expect = kAny;
  // For an error: a text the error must contain.
  std::string error_has;
  // How many requests the call sent to the engine; none: not checked.
  std::optional<int> engine_requests;
  // Saves the answer's member under this name for later rows.
  std::optional<std::pair<std::string, std::string>> save;  // {name, JSON pointer}
};

// Looks only at what expected names; further members of actual are ignored. Expecting State with
// Running false thus accepts a whole container inspection, as long as that one nested member is
// present and false.
bool holds(const json& expected, const json& actual) {
  if (expected.is_discarded()) return true;
  // Has to come before the equality test, where an empty array would match only an empty one. This
  // way the list rows pass however many containers or images parallel tests keep on the engine. An
  // array with elements goes on to be compared whole.
  if (expected.is_array() && expected.empty()) return actual.is_array();
  if (!expected.is_object()) return expected == actual;
  if (!actual.is_object()) return false;
  for (const auto& [key, value] : expected.items()) {
    // The contains test comes first because actual is const, and reading a missing key of a const
    // json with the index operator is undefined.
    if (!actual.contains(key) || !holds(value, actual[key])) return false;
  }
  return true;
}

// Declared ahead of its definition because filled calls it.
std::string fill(std::string text, const std::map<std::string, std::string>& names);

// The expectation with the names filled into its texts and member names.
json filled(const json& expected, const std::map<std::string, std::string>& names) {
  if (expected.is_string()) return fill(expected.get<std::string>(), names);
  // Arrays, numbers, null and kAny are returned as they are. A token inside an array would stay
  // unfilled, which does no harm while the scenario's arrays are empty.
  if (!expected.is_object()) return expected;
  json out = json::object();
  // Member names are filled as well: the inspection after a network connect expects a member
  // called {net} under Networks, and the engine names it after the real network.
  for (const auto& [key, value] : expected.items()) out[fill(key, names)] = filled(value, names);
  return out;
}

// Replaces the tokens of the known names and leaves any other text in braces as it stands, so the
// params text {} comes through untouched.
std::string fill(std::string text, const std::map<std::string, std::string>& names) {
  for (const auto& [name, value] : names) {
    const std::string token = "{" + name + "}";
    // The search goes on behind the inserted value, so a value that holds its own token cannot
    // loop for ever. With ctr as tw-fam-7-c, {ctr}-b becomes tw-fam-7-c-b and the next search
    // starts at -b.
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
      text.replace(at, token.size(), value);
    }
  }
  return text;
}

// Used for the image expected in the inspection; the request texts spell the same name out, so the
// two have to change together.
constexpr const char* kImage = "tidewharf-test:latest";
// A container that runs until stopped and stops at once when asked.
constexpr const char* kLongRunning =
    R"({"Image":"tidewharf-test:latest","Cmd":["sh","-c","trap 'exit 0' TERM; while true; do sleep 1; done"]})";

// The rows run in order and lean on each other. The container is renamed to {ctr}-b and addressed
// by that name from then on, the commit row saves the id that the next row removes, and the
// exported archive is what the import reads after the image is gone. A destructive call is tried
// without confirm before the confirmed one, which then succeeds only if the refusal left the
// resource alone. Moving or dropping a row can break those after it.
std::vector<Row> scenario() {
  // A std::string, because two character literals cannot be joined with + in the rows below.
  const std::string long_running = kLongRunning;
  // Part of the engine's message for a missing container. Such rows expect 500, while an unknown
  // host is 404.
  const std::string gone = "No such container";
  // Where the request count is given, 0 means the call was answered before the engine was
  // contacted, as with a missing confirm, and 1 means that only the host step's ping went out. The
  // system_prune rows rely on this: with no category switched on the count stays 1, so no prune
  // request can have reached the engine that other tests share.
  return {
      // Containers.
      {"list_container", "/v1/container/list", "{}", false, {}, 200, json::array()},
      {"create_container", "/v1/container/create",
       R"({"params":{"name":"{ctr}"},"config":)" + long_running + "}", false, {}, 200, {{"Warnings", json::array()}}},
      {"inspect_container_config", "/v1/container/inspect", R"({"name":"{ctr}"})", false, {}, 200,
       {{"Config", {{"Image", kImage}}}, {"State", {{"Status", "created"}}}}},
      {"rename_container", "/v1/container/rename", R"({"name":"{ctr}","newName":"{ctr}-b"})", false, {}, 200, nullptr},
      {"start_container", "/v1/container/start", R"({"name":"{ctr}-b"})", false, {}, 200, nullptr},
      {"pause_container", "/v1/container/pause", R"({"name":"{ctr}-b"})", false, {}, 200, nullptr},
      {"unpause_container", "/v1/container/unpause", R"({"name":"{ctr}-b"})", false, {}, 200, nullptr},
      {"restart_container", "/v1/container/restart", R"({"name":"{ctr}-b","timeout":0})", false, {}, 200, nullptr},
      {"stop_container", "/v1/container/stop", R"({"name":"{ctr}-b"})", false, {}, 200, nullptr},
      {"inspect_container_config", "/v1/container/inspect", R"({"name":"{ctr}-b"})", false, {}, 200,
       {{"State", {{"Running", false}}}}},
      {"fetch_logs", "/v1/container/logs", R"({"containerId":"{ctr}-b"})", false, {}, 404, {{"error", "unknown host"}},
       "", 0},
      {"fetch_logs", "/v1/container/logs", R"({"containerId":"{ctr}-b","tail":"5"})", false, "LOCALHOST", 200,
       json::array()},
      {"inspect_backup_targets", "/v1/container/backup-targets", R"({"containerId":"{ctr}-b"})", false, {}, 200,
       {{"volumes", json::array()}, {"bindMounts", json::array()}}},
      {"preview_backup", "/v1/container/backup-preview", R"({"archivePath":"relative.tar"})", false, {}, 400, kAny,
       "archivePath must be an absolute path", 1},
      {"commit_container", "/v1/container/commit", R"({"name":"{ctr}-b","options":{}})", false, {}, 200, kAny, "", {},
       std::pair{"commit", "/ID"}},
      {"remove_image", "/v1/image/remove", R"({"image":"{commit}"})", true, {}, 200, nullptr},
      {"remove_container", "/v1/container/remove", R"({"name":"{ctr}-b"})", false, {}, 400, kAny,
       "destructive requests require confirm=true", 0},
      {"inspect_container_config", "/v1/container/inspect", R"({"name":"{ctr}-b"})", false, {}, 200,
       {{"State", {{"Running", false}}}}},
      {"remove_container", "/v1/container/remove", R"({"name":"{ctr}-b"})", true, {}, 200, nullptr},
      {"inspect_container_config", "/v1/container/inspect", R"({"name":"{ctr}-b"})", false, {}, 500, kAny, gone},
      // A container that stops after its start is tested on the scripted
      // engine: here whether `true` still runs at the check is a race.
      {"create_and_run_container", "/v1/container/create-and-run",
       R"({"params":{"name":"{ctr}-run"},"config":)" + long_running + "}", false, {}, 200, kAny},
      {"inspect_container_config", "/v1/container/inspect", R"({"name":"{ctr}-run"})", false, {}, 200,
       {{"State", {{"Running", true}}}}},
      {"remove_container", "/v1/container/remove", R"({"name":"{ctr}-run","options":{"v":false,"force":true,"link":false}})", true, {}, 200, nullptr},
      {"inspect_container_config", "/v1/container/inspect", R"({"name":"{ctr}-run"})", false, {}, 500, kAny, gone},
      {"create_container", "/v1/container/create", R"({"params":{"name":"{ctr}-bad"},"config":[]})", false, {}, 400,
       kAny, "bad request: ", 1},

      // Images.
      {"list_image", "/v1/image/list", "{}", false, {}, 200, json::array()},
      {"inspect_image", "/v1/image/inspect", R"({"image":"tidewharf-test:latest"})", false, {}, 200,
       {{"Os", "linux"}, {"RepoTags", json::array()}}},
      {"image_history", "/v1/image/history", R"({"image":"tidewharf-test:latest"})", false, {}, 200, json::array()},
      {"tag_image", "/v1/image/tag", R"({"image":"tidewharf-test:latest","repo":"{img}"})", false, {}, 200, nullptr},
      {"inspect_image", "/v1/image/inspect", R"({"image":"{img}:latest"})", false, {}, 200},
      {"export_image", "/v1/image/export", R"({"image":"{img}","savePath":"{dir}/missing/x.tar"})", false, {}, 500, kAny,
       "", 1},
      {"export_image", "/v1/image/export", R"({"image":"{img}","savePath":"{dir}/{img}.tar"})", false, {}, 200,
       {{"success", true}, {"file_path", "{dir}/{img}.tar"}}},
      {"remove_image", "/v1/image/remove", R"({"image":"{img}"})", false, {}, 400, kAny,
       "destructive requests require confirm=true", 0},
      {"remove_image", "/v1/image/remove", R"({"image":"{img}"})", true, {}, 200, nullptr},
      {"import_image", "/v1/image/import", R"({"source":"{dir}/{img}.tar"})", false, {}, 200, nullptr},
      {"inspect_image", "/v1/image/inspect", R"({"image":"{img}:latest"})", false, {}, 200},
      {"remove_image", "/v1/image/remove", R"({"image":"{img}"})", true, {}, 200, nullptr},
      {"prune_images", "/v1/image/prune", "{}", false, {}, 400, kAny, "destructive requests require confirm=true", 0},

      // Volumes.
      {"create_volume", "/v1/volume/create", R"({"name":"{vol}"})", false, {}, 200,
       {{"Name", "{vol}"}, {"Driver", "local"}, {"Options", json::object()}}},
      {"inspect_volume", "/v1/volume/inspect", R"({"name":"{vol}"})", false, {}, 200,
       {{"Name", "{vol}"}, {"Driver", "local"}, {"Labels", json::object()}}},
      {"list_volumes", "/v1/volume/list", "{}", false, {}, 200, json::array()},
      {"remove_volume", "/v1/volume/remove", R"({"name":"{vol}"})", false, {}, 400, kAny,
       "destructive requests require confirm=true", 0},
      {"remove_volume", "/v1/volume/remove", R"({"name":"{vol}"})", true, {}, 200, nullptr},
      {"prune_volumes", "/v1/volume/prune", "{}", false, {}, 400, kAny, "destructive requests require confirm=true", 0},
      {"create_volume", "/v1/volume/create", R"({"name":"{vol}-x","attemptToken":""})", false, {}, 500, kAny,
       "apple resource create attempts are only supported on macOS", 0},
      // A reservation is refused after the host step, so an unknown host is
      // that; the attempt steps never look at the host.
      {"reserve_volume_create", "/v1/volume/reserve-create", "{}", false, {}, 500, kAny,
       "reserve_volume_create is only supported on Apple Container", 1},
      {"reserve_volume_create", "/v1/volume/reserve-create", "{}", false, "no-such-host", 404,
       {{"error", "unknown host"}}, "", 0},
      {"ack_volume_create_reserve", "/v1/volume/ack-create-reserve", R"({"attemptToken":"t"})", false, "no-such-host",
       500, kAny, "apple resource create attempts are only supported on macOS", 0},
      {"cancel_volume_create", "/v1/volume/cancel-create", R"({"attemptToken":"t"})", false, "no-such-host", 500, kAny,
       "apple resource create attempts are only supported on macOS", 0},

      // Networks.
      {"create_network", "/v1/network/create", R"({"name":"{net}"})", false, {}, 200, kAny, "", {},
       std::pair{"net_id", "/Id"}},
      {"inspect_network", "/v1/network/inspect", R"({"id":"{net}"})", false, {}, 200,
       {{"Id", "{net_id}"}, {"Name", "{net}"}, {"Driver", "bridge"}, {"Internal", false}, {"Attachable", false}, {"Ingress", false},
        {"EnableIPv6", false}, {"Labels", json::object()}, {"Options", json::object()}}},
      {"list_networks", "/v1/network/list", "{}", false, {}, 200, json::array()},
      {"create_container", "/v1/container/create", R"({"params":{"name":"{ctr}-n"},"config":)" + long_running + "}",
       false, {}, 200},
      {"connect_container_to_network", "/v1/network/connect", R"({"id":"{net}","config":{"container":"{ctr}-n"}})",
       false, {}, 200, nullptr},
      {"inspect_container_config", "/v1/container/inspect", R"({"name":"{ctr}-n"})", false, {}, 200,
       {{"NetworkSettings", {{"Networks", {{"{net}", kAny}}}}}}},
      {"disconnect_container_from_network", "/v1/network/disconnect",
       R"({"id":"{net}","config":{"container":"{ctr}-n"}})", false, {}, 200, nullptr},
      {"remove_container", "/v1/container/remove", R"({"name":"{ctr}-n"})", true, {}, 200, nullptr},
      {"remove_network", "/v1/network/remove", R"({"id":"{net}"})", false, {}, 400, kAny,
       "destructive requests require confirm=true", 0},
      {"remove_network", "/v1/network/remove", R"({"id":"{net}"})", true, {}, 200, nullptr},
      {"inspect_network", "/v1/network/inspect", R"({"id":"{net}"})", false, {}, 500, kAny, "not found"},
      {"create_network", "/v1/network/create", R"({"name":"{net}-x","attemptToken":"t"})", false, {}, 500, kAny,
       "apple resource create attempts are only supported on macOS", 0},
      {"reserve_network_create", "/v1/network/reserve-create", "{}", false, {}, 500, kAny,
       "reserve_network_create is only supported on Apple Container", 1},
      {"ack_network_create_reserve", "/v1/network/ack-create-reserve", R"({"attemptToken":"t"})", false,
       "no-such-host", 500, kAny, "apple resource create attempts are only supported on macOS", 0},
      {"cancel_network_create", "/v1/network/cancel-create", R"({"attemptToken":"t"})", false, "no-such-host", 500,
       kAny, "apple resource create attempts are only supported on macOS", 0},

      // System.
      {"docker_info", "/v1/system/info", "{}", false, {}, 200, kAny},
      {"system_df", "/v1/system/df", "{}", false, {}, 200, kAny},
      {"all_containers_stats", "/v1/system/all-containers-stats", "{}", false, {}, 200, kAny},
      {"system_prune", "/v1/system/prune", "{}", true, {}, 200,
       {{"containers", {{"count", 0}, {"spaceReclaimed", 0}}},
        {"images", {{"count", 0}, {"spaceReclaimed", 0}}},
        {"networks", {{"count", 0}, {"spaceReclaimed", 0}}},
        {"volumes", {{"count", 0}, {"spaceReclaimed", 0}}},
        {"buildCache", {{"count", 0}, {"spaceReclaimed", 0}}},
        {"totalReclaimed", 0}},
       "", 1},
      // A switch given as false sends nothing either. (A category switched on
      // would prune what parallel tests hold on the shared engine: the
      // scripted engine shows that path, in the system calls' tests.)
      {"system_prune", "/v1/system/prune", R"({"networks":false,"volumes":false})", true, {}, 200,
       {{"networks", {{"count", 0}}}, {"totalReclaimed", 0}}, "", 1},
      {"ping_host", "/v1/system/ping", R"({"address":"-x"})", false, {}, 200, -1, "", 0},
      {"ping_host", "/v1/system/ping", R"({"address":"nas.local"})", false, "LOCALHOST", 400,
       {{"error", "host header is not allowed for this rpc"}}, "", 0},
  };
}

// Serves a daemon whose local host is the relay and whose PATH starts with the test folder. The
// relay is needed for the saved URL, and settings, script and PATH have to be ready before the
// daemon starts.
class Families : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    engine_ = ::tidewharf::testing::test_engine(&why);
    // The skip returns from SetUp and the test body does not run, so the scenario can count on the
    // optional members being set.
    if (!engine_) GTEST_SKIP() << "test engine unavailable: " << why;
    relay_.emplace(engine_->socket_path);
    test_support::persist_local_tcp_engine(dir_.path(), relay_->url());
    // A ping stand-in that records every start.
    std::ofstream(dir_ / "ping") << "#!/bin/sh\necho \"$*\" >> " << (dir_ / "ping.log").string() << "\n";
    ::chmod((dir_ / "ping").c_str(), 0755);
    // The test folder goes in front so that its ping is found before the system's. getenv gives
    // null when PATH is unset, and a string must not be built from null, hence the empty text.
    const char* path = std::getenv("PATH");
    path_.emplace("PATH", dir_.path().string() + ":" + (path ? path : ""));
    served_.emplace(test_support::test_daemon_context(dir_.path()));
  }
  // Ends the daemon before the relay, PATH and folder go away; after a skip served_ is empty and
  // this does nothing.
  void TearDown() override { served_.reset(); }

  // Plays the whole scenario over one route. The names map begins with this run's resource names
  // and gains the values that rows save on the way.
  void run_scenario(bool by_path) {
    // The process id separates test processes on the shared engine, and the ending separates the
    // two routes. In process 7 the call route uses tw-fam-7-c and the volume tw-fam-7-c-vol, the
    // path route tw-fam-7-p.
    const std::string tag = "tw-fam-" + std::to_string(::getpid()) + (by_path ? "-p" : "-c");
    std::map<std::string, std::string> names = {
        {"ctr", tag}, {"img", tag + "-img"}, {"vol", tag + "-vol"}, {"net", tag + "-net"}, {"dir", dir_.path().string()}};
    for (const Row& row : scenario()) {
      const std::string target = by_path ? row.path : "/v1/call/" + row.rpc;
      const std::string body =
          json{{"params", json::parse(fill(row.params, names))}, {"confirm", row.confirm}}.dump();
      std::vector<std::pair<std::string, std::string>> headers;
      if (row.host) headers.emplace_back("X-Tidewharf-Host", *row.host);
      // The relay's counter runs on across rows, so a row's own requests are the difference around
      // its call. Nothing else may use the relay in between.
      const int before = relay_->requests();
      test_support::Reply reply = served_->call(target, body, headers);
      const std::string where = target + " " + body;
      // A removal on its own route answers 204 with no body where the call
      // route answers 200 and null.
      const bool no_content = by_path && row.rpc == "remove_container" && row.status == 200;
      // ASSERT ends the scenario at a wrong status, because later rows need what this one should
      // have made or removed. Differences in content are reported with EXPECT and the run goes on.
      ASSERT_EQ(reply.status, no_content ? 204u : row.status) << where << "\n" << reply.body.substr(0, 400);
      if (no_content) EXPECT_EQ(reply.body, "") << where;
      // An empty body is not JSON and parse would throw on it. The default json is null, which is
      // also what the confirmed removal rows expect.
      const json answer = no_content ? json() : json::parse(reply.body);
      // Filled anew for each row, so values saved earlier count: {net_id} in the network
      // inspection is the Id that the creation answered.
      const json expected = filled(row.expect, names);
      EXPECT_TRUE(holds(expected, answer)) << where << "\nexpected " << expected.dump() << "\nin "
                                           << answer.dump().substr(0, 600);
      if (!row.error_has.empty()) {
        // The error may be a plain text or an object with code and message, and searching its dump
        // covers both. A missing error becomes null and fails the check. The dump escapes quotes,
        // so error_has should contain none.
        EXPECT_NE(answer.value("error", json()).dump().find(row.error_has), std::string::npos)
            << where << " " << reply.body;
      }
      if (row.engine_requests) {
        EXPECT_EQ(relay_->requests() - before, *row.engine_requests) << where;
      }
      // Comes after the checks on the answer. at throws when the pointer leads nowhere, so a
      // missing id stops the test here and not in a later row that would send the bare token.
      if (row.save) names[row.save->first] = answer.at(json::json_pointer(row.save->second)).get<std::string>();
    }
    // The export to missing/x.tar must fail without creating its folder.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
    // Neither ping_host row may start the program: the address -x, which looks like an option, is
    // answered with -1, and the other row is refused for its host header. Any start would have
    // left this log.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "ping.log"));
  }

  ::tidewharf::testing::TempDir dir_{"tw-fam"};
  // This and the optionals below stay empty until SetUp fills them.
  std::optional<::tidewharf::testing::TestEngine> engine_;
  std::optional<::tidewharf::testing::LoopbackRelay> relay_;
  std::optional<::tidewharf::testing::ScopedEnv> path_;
  std::optional<test_support::ServedDaemon> served_;
};

// The routes are separate tests, so a failure that ends one scenario does not keep the other from
// running.
TEST_F(Families, EveryMethodByTheCallRoute) { run_scenario(false); }
TEST_F(Families, EveryMethodByItsPath) { run_scenario(true); }

}  // namespace
}  // namespace tidewharf::daemon
