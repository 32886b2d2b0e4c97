/*
 * Exercises handle_system_ipc_call from the call to its JSON result. Some tests need a live
 * engine, for which TIDEWHARF_REQUIRE_ENGINE supplies the socket; others use a scripted engine
 * that records requests, or a socket path with nothing behind it. Between them they fix the shape
 * of the results, which requests a prune sends and in what order, and how failures surface.
 */
#include "core/system/system_ipc.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/engine/container_calls.hpp"
#include "core/engine/engine_call.hpp"
#include "core/rpc/dispatch_error.hpp"
#include "core/system/system_records.hpp"
#include "testing/async.hpp"
#include "testing/scripted_engine.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::system {
namespace {

using rpc::RpcDispatchError;
using testing::run_async;

SystemHostContext host_of(const std::string& socket) {
  return {engine::EngineClient(engine::EngineEndpoint::unix_socket(socket)),
          host_resolver::DockerClient::local("LOCALHOST", socket)};
}

// Runs the coroutine to its end and lets its exceptions through, which
// FailuresBecomeDispatchErrors relies on.
nlohmann::json call(SystemCall c) { return run_async(handle_system_ipc_call(std::move(c))); }

TEST(SystemIpc, InfoPassesTheEnginesMembersThrough) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto info = call({SystemCall::DockerInfo{host_of(engine.socket_path)}});
  EXPECT_TRUE(info["ServerVersion"].is_string()) << info.dump();
  EXPECT_TRUE(info["Containers"].is_number_integer());
  EXPECT_TRUE(info.contains("ID"));
}

TEST(SystemIpc, DiskUsageListsTheTestImage) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto df = call({SystemCall::SystemDf{host_of(engine.socket_path)}});
  for (const char* key : {"buildCache", "containers", "images", "volumes"}) {
    EXPECT_TRUE(df[key].is_array()) << key << " in " << df.dump();
  }
  // By id: the row names one of the image's tags, and other tests tag the
  // shared test image too.
  const auto inspected = testing::engine_request(engine, "GET", std::string("/images/") + testing::kTestImage + "/json");
  const std::string id = nlohmann::json::parse(inspected.body).at("Id").get<std::string>();
  bool found = false;
  for (const auto& image : df["images"]) {
    found |= image["id"] == id;
    // Bytes shared with other images are taken off the size, and this must hold for whatever
    // images the engine has, not just the test image.
    EXPECT_EQ(image["uniqueSize"], image["size"].get<std::int64_t>() - image["sharedSize"].get<std::int64_t>());
  }
  EXPECT_TRUE(found) << id << " in " << df["images"].dump();
}

TEST(SystemIpc, PruneReportsRemovedImages) {
  // The macro brings a variable named engine into scope. A name before :: is looked up without
  // regard to variables, so engine::create_container_raw below still means the namespace.
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto host = host_of(engine.socket_path);
  // A dangling image of our own: a container committed without a name.
  const std::string name = "tw-prune-" + std::to_string(::getpid());
  auto made = run_async(engine::create_container_raw(
      host.client, name, std::nullopt,
      nlohmann::json{{"Image", ::tidewharf::testing::kTestImage}, {"Cmd", {"true"}},
                     {"Labels", {{"tw.commit", name}}}}));
  // An image prune without filters removes dangling images alone, so the commit must pass no
  // repository or tag.
  engine::EngineRequest commit{.method = "POST",
                               .target = engine::Target("/commit").query("container", made["Id"].get<std::string>()).str()};
  auto image = run_async(engine::docker_json(host.client, std::move(commit)));
  run_async(engine::remove_container_raw(host.client, made["Id"], std::nullopt));

  // Only images: the other categories would take what parallel tests hold.
  auto report = call({SystemCall::SystemPrune{host, {.images = true, .networks = false, .volumes = std::nullopt}}});
  // At least one, since the engine may hold other dangling images that the same prune removes.
  EXPECT_GE(report["images"]["count"].get<std::uint64_t>(), 1u) << report.dump();
  // These categories are off in three different ways: false, nullopt and not named at all. They
  // report zeros alike.
  for (const char* key : {"buildCache", "containers", "networks", "volumes"}) {
    EXPECT_EQ(report[key], (nlohmann::json{{"count", 0}, {"spaceReclaimed", 0}})) << key;
  }
  EXPECT_EQ(report["totalReclaimed"], report["images"]["spaceReclaimed"]);
  // The count alone could come from another image; a 404 for this id shows that the committed one
  // is gone.
  auto inspect = ::tidewharf::testing::engine_request(engine, "GET", "/images/" + image["Id"].get<std::string>() + "/json");
  EXPECT_EQ(inspect.status, 404) << inspect.body;
}

TEST(SystemIpc, NothingSwitchedOnSendsNothing) {
  // No engine behind the socket: a request would fail the call.
  auto host = host_of("/tmp/tw-no-such-dir/docker.sock");
  auto report = call({SystemCall::SystemPrune{host, {}}});
  EXPECT_EQ(report, json::to_value(SystemPruneResult{}));
  // The first call leaves the switches unset and this one spells them out as false or nullopt;
  // both have to succeed without touching the socket.
  report = call({SystemCall::SystemPrune{host, {false, false, std::nullopt, false, false}}});
  EXPECT_EQ(report["totalReclaimed"], 0);
}

// Each category switched on is one engine request, in a fixed order; the
// counts and sizes come from the engine's answers.
TEST(SystemIpc, PruneSendsOnlyTheSwitchedOnCategories) {
  ::tidewharf::testing::ScriptedEngine scripted({
      {"POST /networks/prune", {200, R"({"NetworksDeleted":["a","b"]})"}},
      {"POST /containers/prune", {200, R"({"ContainersDeleted":["c"],"SpaceReclaimed":5})"}},
  });
  auto host = host_of(scripted.socket_path());
  auto report = call({SystemCall::SystemPrune{host, {.containers = true, .images = false, .networks = true}}});
  // The answers are scripted with networks first, yet containers are requested first, because
  // prune_system fixes the order. The recorded paths also carry the API version in front.
  EXPECT_EQ(scripted.requests(), (std::vector<std::string>{"POST /v1.41/containers/prune", "POST /v1.41/networks/prune"}));
  EXPECT_EQ(report["networks"], (nlohmann::json{{"count", 2}, {"spaceReclaimed", 0}}));
  EXPECT_EQ(report["containers"], (nlohmann::json{{"count", 1}, {"spaceReclaimed", 5}}));
  EXPECT_EQ(report["images"], (nlohmann::json{{"count", 0}, {"spaceReclaimed", 0}}));
  EXPECT_EQ(report["totalReclaimed"], 5);
}

TEST(SystemIpc, FailuresBecomeDispatchErrors) {
  auto host = host_of("/tmp/tw-no-such-dir/docker.sock");
  // The prune needs one switch on: with none it would send nothing and succeed.
  for (auto c : {SystemCall{SystemCall::DockerInfo{host}}, SystemCall{SystemCall::SystemDf{host}},
                 SystemCall{SystemCall::SystemPrune{host, {.containers = true}}}}) {
    try {
      call(c);
      ADD_FAILURE() << "expected a failure";
    } catch (const RpcDispatchError& e) {
      EXPECT_EQ(e.kind(), RpcDispatchError::Kind::Core);
      EXPECT_NE(e.message().find("/tmp/tw-no-such-dir/docker.sock"), std::string::npos) << e.message();
    }
  }
  // A ping that cannot run answers -1 rather than failing.
  for (const char* address : {"-t", "a b", ""}) {
    // ping_address_allowed refuses an option, a blank inside the text and an empty text, so no
    // program is started for them.
    EXPECT_EQ(call({SystemCall::PingHost{{address}}}), nlohmann::json(-1.0)) << address;
  }
}

}  // namespace
}  // namespace tidewharf::core::system
