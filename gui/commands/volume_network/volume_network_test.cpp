#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "gui/commands/invocation_test_support.hpp"
#include "gui/commands/invoke_handler.hpp"
#include "testing/async.hpp"
#include "testing/scripted_engine.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands::volume_network_test {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

// Runs front-end calls through the command handler against one engine
// socket and gives each call's one answer.
class VolumeNetworkCommands {
 public:
  explicit VolumeNetworkCommands(const std::string& socket) {
    testing::run_async(state::set_current_connection(ctx_.state, state::DockerClient::local("LOCALHOST", socket),
                                                     "LOCALHOST"));
  }
  // The result's JSON, or a failure naming the error.
  json ok(const std::string& name, json args) {
    auto [resolved, text] = answer(name, std::move(args));
    EXPECT_TRUE(resolved) << name << ": " << text;
    return resolved ? json::parse(text) : json();
  }
  // The rejection's JSON value.
  json error(const std::string& name, json args) {
    auto [resolved, text] = answer(name, std::move(args));
    EXPECT_FALSE(resolved) << name << " succeeded: " << text;
    return json::parse(text);
  }

 private:
  std::pair<bool, std::string> answer(const std::string& name, json args) {
    test_support::Call call(name, std::move(args));
    EXPECT_TRUE(invoke_handler(ctx_, std::move(call.invocation))) << name;
    io_.restart();
    io_.run();
    EXPECT_EQ(call.answer->count(), 1U) << name;
    last_ = call.answer;
    if (!call.answer->resolved.empty()) return {true, call.answer->resolved.front()};
    return {false, call.answer->rejected.empty() ? "null" : call.answer->rejected.front()};
  }
  asio::io_context io_;
  CommandContext ctx_{io_.get_executor(), state::new_app_state(),
                      std::make_shared<testing::RecordingAppHandle>(std::nullopt, std::nullopt)};
  std::shared_ptr<test_support::RecordedAnswer> last_;

 public:
  // The frames the last call sent on its channel, once its tasks are done.
  std::vector<json> last_frames() {
    std::vector<json> out;
    if (!last_ || last_->channels.empty()) return out;
    for (const auto& text : last_->channels.front()->messages()) out.push_back(json::parse(text));
    return out;
  }
};

constexpr const char* kVersionAnswer = R"({"Version":"24.0","ApiVersion":"1.41"})";

// The scripted engine's log without the handle checks and without the API
// version prefix of the paths.
std::vector<std::string> unversioned_requests(testing::ScriptedEngine& engine) {
  std::vector<std::string> out;
  for (const std::string& r : engine.requests()) {
    const std::size_t space = r.find(' ');
    std::string target = r.substr(space + 1);
    if (target.starts_with("/v1.")) target = target.substr(target.find('/', 1));
    if (target == "/version") continue;
    out.push_back(r.substr(0, space + 1) + target);
  }
  return out;
}

json command_error(const std::string& type, const std::string& message) {
  return json{{"type", type}, {"message", message}};
}

TEST(VolumeCommands, CreateListWithUsageInspectRemoveOnTheEngine) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  VolumeNetworkCommands commands(engine.socket_path);
  const std::string name = "tw-gui-vol-" + std::to_string(::getpid());
  const std::string label = "tw-gui-vol-test=" + std::to_string(::getpid());
  json created = commands.ok("create_volume", {{"config", {{"name", name},
                                                           {"labels", {{"tw-gui-vol-test", std::to_string(::getpid())}}},
                                                           {"attemptToken", "ignored"}}}});
  EXPECT_EQ(created["Name"], name);
  EXPECT_EQ(created["Driver"], "local");

  json listed = commands.ok("list_volumes", {{"options", {{"filters", {{"label", {label}}}}}}});
  ASSERT_EQ(listed.size(), 1U) << listed;
  EXPECT_EQ(listed[0]["Name"], name);
  // The usage comes from the disk-usage report: nothing uses the new volume.
  ASSERT_TRUE(listed[0].contains("UsageData")) << listed;
  EXPECT_EQ(listed[0]["UsageData"]["RefCount"], 0);

  EXPECT_EQ(commands.ok("inspect_volume", {{"name", name}})["Labels"]["tw-gui-vol-test"], std::to_string(::getpid()));
  EXPECT_EQ(commands.ok("remove_volume", {{"name", name}, {"options", {{"force", true}}}}), nullptr);
  EXPECT_EQ(commands.error("inspect_volume", {{"name", name}})["type"], "DockerApiError");
  EXPECT_TRUE(commands.ok("list_volumes", {{"options", {{"filters", {{"label", {label}}}}}}}).empty());
}

TEST(VolumeCommands, QueriesUsageMergeAndRefusalsOnAScriptedEngine) {
  testing::ScriptedEngine engine({
      {"GET /version", {200, kVersionAnswer}},
      {"GET /volumes", {200, R"({"Volumes":[{"Name":"b","Driver":"local","Mountpoint":"/m/b","Labels":null,"Options":null,"Scope":"local"},
                                            {"Name":"a","Driver":"local","Mountpoint":"/m/a","Labels":{},"Options":{},"Scope":"local"},
                                            {"Name":"c","Driver":"local","Mountpoint":"/m/c","Labels":{},"Options":{},"Scope":"local"}],"Warnings":["w"]})"}},
      {"GET /system/df", {200, R"({"Volumes":[{"Name":"a","UsageData":{"Size":42,"RefCount":2}},{"Name":"c"},{"Name":"x","UsageData":{"Size":1,"RefCount":1}}]})"}},
      {"DELETE /volumes/a", {204, ""}},
      {"POST /volumes/prune", {200, R"({"VolumesDeleted":["v1","v2"],"SpaceReclaimed":1048576})"}},
  });
  VolumeNetworkCommands commands(engine.socket_path());

  json listed = commands.ok("list_volumes", json::object());
  ASSERT_EQ(listed.size(), 3U);
  EXPECT_EQ(listed[0]["Name"], "b");
  EXPECT_FALSE(listed[0].contains("UsageData"));
  EXPECT_EQ(listed[1]["UsageData"], json({{"Size", 42}, {"RefCount", 2}}));
  EXPECT_FALSE(listed[2].contains("UsageData"));
  commands.ok("list_volumes", {{"options", nullptr}});
  commands.ok("list_volumes", {{"options", {{"filters", nullptr}}}});

  EXPECT_EQ(commands.ok("prune_volumes", json::object()),
            json({{"volumes_deleted", {"v1", "v2"}}, {"space_reclaimed", 1048576}}));
  commands.ok("prune_volumes", {{"options", json::object()}});
  commands.ok("remove_volume", {{"name", "a"}});
  commands.ok("remove_volume", {{"name", "a"}, {"options", json::object()}});
  const std::vector<std::string> expected = {
      "GET /volumes?filters=%7B%7D", "GET /system/df", "GET /volumes?filters=%7B%7D", "GET /system/df",
      "GET /volumes?filters=%7B%7D", "GET /system/df", "POST /volumes/prune", "POST /volumes/prune?filters=%7B%7D",
      "DELETE /volumes/a", "DELETE /volumes/a?force=false"};
  EXPECT_EQ(unversioned_requests(engine), expected);

  // A failed disk-usage report fails the listing.
  engine.set_route("GET /system/df", {500, R"({"message":"df broke"})"});
  json failed = commands.error("list_volumes", json::object());
  EXPECT_EQ(failed["type"], "DockerApiError");
  EXPECT_NE(failed["message"].get<std::string>().find("df broke"), std::string::npos) << failed;

  const std::size_t before = unversioned_requests(engine).size();
  EXPECT_EQ(commands.error("reserve_volume_create", json::object()),
            command_error("Other", "reserve_volume_create is only supported on Apple Container"));
  EXPECT_EQ(commands.error("ack_volume_create_reserve", {{"attemptToken", "t"}}),
            command_error("Command", "ack_volume_create_reserve is only supported on macOS Apple Container"));
  EXPECT_EQ(commands.error("cancel_volume_create", {{"attemptToken", "t"}}),
            command_error("Command", "cancel_volume_create is only supported on macOS Apple Container"));
  EXPECT_EQ(commands.error("create_volume", {{"config", {{"driver", "local"}}}}).get<std::string>().find("invalid args `config`"), 0U);
  EXPECT_EQ(commands.error("inspect_volume", json::object()), "command inspect_volume missing required key name");
  EXPECT_EQ(unversioned_requests(engine).size(), before);
}

TEST(NetworkCommands, CreateListConnectDisconnectRemoveOnTheEngine) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  VolumeNetworkCommands commands(engine.socket_path);
  const std::string pid = std::to_string(::getpid());
  const std::string name = "tw-gui-net-" + pid;
  json created = commands.ok("create_network", {{"config", {{"name", name}, {"labels", {{"tw-gui-net-test", pid}}}, {"attemptToken", "x"}}}});
  ASSERT_TRUE(created["Id"].is_string());
  EXPECT_TRUE(created.contains("Warning"));
  EXPECT_EQ(commands.error("create_network", {{"config", {{"name", name + "-bad"}, {"ipam", {{"config", {{{"subnet", "not-a-subnet"}}}}}}}}})["type"],
            "DockerApiError");

  const std::string container = testing::start_test_container(engine, "tw-gui-net-c-" + pid, "sleep 60");
  commands.ok("connect_container_to_network", {{"id", name}, {"config", {{"container", container}, {"endpointConfig", {{"aliases", {"web"}}}}}}});
  EXPECT_EQ(commands.error("connect_container_to_network", {{"id", name}, {"config", {{"container", container}}}})["type"],
            "DockerApiError");

  // The listing carries the inspection's details: the attached container.
  json listed = commands.ok("list_networks", {{"options", {{"filters", {{"label", {"tw-gui-net-test=" + pid}}}}}}});
  ASSERT_EQ(listed.size(), 1U) << listed;
  EXPECT_TRUE(listed[0]["Containers"].contains(container)) << listed;
  EXPECT_EQ(commands.ok("inspect_network", {{"id", name}})["Name"], name);

  EXPECT_EQ(commands.ok("disconnect_container_from_network", {{"id", name}, {"config", {{"container", container}, {"force", nullptr}}}}), nullptr);
  EXPECT_TRUE(commands.ok("inspect_network", {{"id", name}})["Containers"].empty());
  testing::remove_test_container(engine, container);
  EXPECT_EQ(commands.ok("remove_network", {{"id", name}}), nullptr);
  EXPECT_EQ(commands.error("inspect_network", {{"id", name}})["type"], "DockerApiError");
}

TEST(NetworkCommands, ListingKeepsTheListedObjectWhenItsInspectionFails) {
  testing::ScriptedEngine engine({
      {"GET /version", {200, kVersionAnswer}},
      {"GET /networks", {200, R"([{"Id":"gone","Name":"g","Driver":"bridge"},{"Name":"byname"},{"Driver":"null"}])"}},
      {"GET /networks/gone", {404, R"({"message":"network gone not found"})"}},
      {"GET /networks/byname", {200, R"({"Id":"n2","Name":"byname","Driver":"bridge","Extra":1})"}},
  });
  VolumeNetworkCommands commands(engine.socket_path());
  json listed = commands.ok("list_networks", {{"options", nullptr}});
  ASSERT_EQ(listed.size(), 3U) << listed;
  EXPECT_EQ(listed[0], json({{"Id", "gone"}, {"Name", "g"}, {"Driver", "bridge"}}));
  EXPECT_EQ(listed[1], json({{"Id", "n2"}, {"Name", "byname"}, {"Driver", "bridge"}}));
  EXPECT_EQ(listed[2], json({{"Driver", "null"}}));
  EXPECT_EQ(unversioned_requests(engine),
            std::vector<std::string>({"GET /networks?filters=%7B%7D", "GET /networks/gone", "GET /networks/byname"}));

  EXPECT_EQ(commands.error("reserve_network_create", json::object()),
            command_error("Other", "reserve_network_create is only supported on Apple Container"));
  for (const std::string step : {"ack_network_create_reserve", "cancel_network_create"}) {
    EXPECT_EQ(commands.error(step, {{"attemptToken", "t"}}),
              command_error("Command", step + " is only supported on macOS Apple Container"));
  }
  EXPECT_EQ(commands.error("disconnect_container_from_network", {{"id", "n"}, {"config", {{"force", true}}}})
                .get<std::string>()
                .find("invalid args `config`"),
            0U);
  EXPECT_EQ(unversioned_requests(engine).size(), 3U);
}

TEST(VolumeBrowser, CreateLooksIntoTheVolumeAndRemoveKeepsIt) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  VolumeNetworkCommands commands(engine.socket_path);
  EXPECT_EQ(commands.ok("check_volume_browser_image", json::object()), json({{"exists", true}, {"image", "alpine:latest"}}));
  const std::string volume = "tw-gui-browse-" + std::to_string(::getpid());
  commands.ok("create_volume", {{"config", {{"name", volume}}}});

  const std::string id = commands.ok("create_volume_browser", {{"volumeName", volume}}).get<std::string>();
  const json inspected = json::parse(testing::engine_request(engine, "GET", "/containers/" + id + "/json").body);
  EXPECT_EQ(inspected["HostConfig"]["Binds"], json({volume + ":/data:rw"}));
  EXPECT_EQ(inspected["HostConfig"]["AutoRemove"], true);
  EXPECT_EQ(inspected["Config"]["Labels"]["tidewharf.volume-browser"], "true");
  EXPECT_EQ(inspected["Config"]["Labels"]["tidewharf.volume-name"], volume);
  EXPECT_EQ(inspected["Config"]["Cmd"], json({"sleep", "infinity"}));
  EXPECT_EQ(inspected["Name"].get<std::string>().size(), std::string("/tidewharf-volume-browser-").size() + 36);
  EXPECT_EQ(inspected["State"]["Running"], true);

  commands.ok("save_file_content", {{"containerId", id}, {"path", "/data/kept.txt"}, {"data", {107}}, {"mode", 420}});
  // The engine's auto-removal may still be under way when the command ends.
  auto gone = [&engine](const std::string& container) {
    for (int i = 0; i < 200; ++i) {
      if (testing::engine_request(engine, "GET", "/containers/" + container + "/json").status == 404) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  };
  EXPECT_EQ(commands.ok("remove_volume_browser", {{"containerId", id}}), nullptr);
  EXPECT_TRUE(gone(id));
  EXPECT_EQ(commands.ok("remove_volume_browser", {{"containerId", "tw-gui-no-such-browser"}}), nullptr);

  // The volume and what was saved into it outlive the browser.
  const std::string again = commands.ok("create_volume_browser", {{"volumeName", volume}}).get<std::string>();
  EXPECT_NE(again, id);
  EXPECT_EQ(commands.ok("list_container_files", {{"containerId", again}, {"path", "/data"}})["files"][0]["name"], "kept.txt");
  commands.ok("remove_volume_browser", {{"containerId", again}});
  EXPECT_TRUE(gone(again));
  commands.ok("remove_volume", {{"name", volume}, {"options", {{"force", true}}}});
}

TEST(VolumeBrowser, PullWithoutInternetEndsInAnErrorFrame) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  VolumeNetworkCommands commands(engine.socket_path);
  EXPECT_EQ(commands.ok("pull_volume_browser_image", {{"channel", "channel:pull"}}), nullptr);
  auto frames = commands.last_frames();
  ASSERT_FALSE(frames.empty());
  const json& last = frames.back();
  EXPECT_EQ(last["type"], "error") << last;
  EXPECT_EQ(last.value("/payload/code"_json_pointer, ""), "docker_error") << last;
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    EXPECT_EQ(frames[i]["type"], "data") << frames[i];
    for (const char* key : {"status", "progress", "progress_detail", "id"}) EXPECT_TRUE(frames[i]["payload"].contains(key)) << frames[i];
  }
}

TEST(VolumeBrowser, NamesThatWouldBindAHostPathAreRefused) {
  testing::ScriptedEngine engine({{"GET /version", {200, kVersionAnswer}}});
  VolumeNetworkCommands commands(engine.socket_path());
  for (const std::string name : {"/etc", "a/b", "v:/data", "x:y"}) {
    json refused = commands.error("create_volume_browser", {{"volumeName", name}});
    EXPECT_EQ(refused["type"], "Command") << name;
  }
  EXPECT_TRUE(unversioned_requests(engine).empty());
}

}  // namespace
}  // namespace tidewharf::gui::commands::volume_network_test
