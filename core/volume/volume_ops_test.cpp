/*
 * Runs volume calls to their end from ordinary tests and checks the JSON or the error they give.
 * The life cycle, prune and refusal tests talk to a real engine and open with
 * TIDEWHARF_REQUIRE_ENGINE; the others use a socket path that does not exist, or no client at all.
 * Volumes and labels made here carry the process id, which keeps test processes running at the
 * same time apart.
 */
#include "core/volume/volume_ops.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/apple_container/create_attempt.hpp"
#include "core/engine/engine_error.hpp"
#include "core/error/core_error_test_support.hpp"
#include "testing/async.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::volume {
namespace {

using error::CoreApiError;
using testing::run_async;

nlohmann::json call(engine::EngineClient& client, VolumeCall c) {
  return run_async(handle_volume_ipc_call(std::move(c), client));
}

CoreApiError call_error(engine::EngineClient& client, VolumeCall c) {
  // The call is moved out of the capture, so the lambda can be run only once.
  return error::core_error_of([&] { call(client, std::move(c)); });
}

// In a process with id 4242, unique("life") gives "tw-vol-life-4242".
std::string unique(const char* what) { return std::string("tw-vol-") + what + "-" + std::to_string(::getpid()); }

TEST(VolumeOps, CreateInspectListRemove) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  // The variable from the macro is also named engine, but a name before :: is looked up only among
  // namespaces, types and templates, so engine::EngineClient still finds the namespace.
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  const std::string name = unique("life");

  auto created = call(client, {VolumeCall::Create{{.name = name, .labels = {{{"tw.test", "1"}}}}}});
  EXPECT_EQ(created["Name"], name);
  // No driver was given above, so this value comes from the default in the create body.
  EXPECT_EQ(created["Driver"], "local");
  EXPECT_EQ(created["Labels"], (nlohmann::json{{"tw.test", "1"}}));
  EXPECT_TRUE(created.contains("Mountpoint"));

  auto inspected = call(client, {VolumeCall::Inspect{name}});
  EXPECT_EQ(inspected["Name"], name);

  auto listed = call(client, {VolumeCall::List{ipc::FilterSet{{"name", {name}}}}});
  ASSERT_TRUE(listed.is_array());
  // The engine's name filter also matches parts of names, so a count of exactly one rests on the
  // name being unique.
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["Name"], name);
  EXPECT_TRUE(call(client, {VolumeCall::List{}}).is_array());

  // An empty options object removes as no options do.
  EXPECT_TRUE(call(client, {VolumeCall::Remove{name, ipc::RemoveVolumeConfig{}}}).is_null());
  // A remove gives null whatever the engine replied, so only a second listing shows that the
  // volume is gone.
  EXPECT_EQ(call(client, {VolumeCall::List{ipc::FilterSet{{"name", {name}}}}}).size(), 0u);
}

TEST(VolumeOps, PruneReportsWhatItRemoved) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  const std::string name = unique("prune");
  // Has the key=value form of a label filter and must match the label set by the create call
  // below, process id included.
  const std::string label = "tw.prune=" + std::to_string(::getpid());
  call(client, {VolumeCall::Create{{.name = name, .labels = {{{"tw.prune", std::to_string(::getpid())}}}}}});

  // Only volumes with our label, so parallel tests keep theirs. Named volumes
  // are pruned only with all=true on newer engines; older ones ignore it.
  ipc::FilterSet filters{{"label", {label}}};
  auto pruned = call(client, {VolumeCall::Prune{ipc::PruneVolumeOptions{filters}}});
  EXPECT_TRUE(pruned.contains("space_reclaimed")) << pruned.dump();
  ASSERT_TRUE(pruned["volumes_deleted"].is_array()) << pruned.dump();
  // An empty result here means that the engine spared the named volume, so the prune is repeated
  // with all=true. The filters were copied into the first call and can be extended for the second.
  if (pruned["volumes_deleted"].empty()) {
    filters["all"] = {"true"};
    pruned = call(client, {VolumeCall::Prune{ipc::PruneVolumeOptions{filters}}});
  }
  // Compares the whole array: a second deleted volume would fail the test just as a missing one
  // would.
  EXPECT_EQ(pruned["volumes_deleted"], nlohmann::json::array({name})) << pruned.dump();
}

TEST(VolumeOps, EngineRefusalsAreDockerErrors) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  auto missing = call_error(client, {VolumeCall::Inspect{"tw-no-such-volume"}});
  ASSERT_EQ(missing.kind(), CoreApiError::Kind::Docker) << missing.what();
  EXPECT_EQ(missing.docker()->status(), 404u);
  EXPECT_EQ(missing.code(), "docker_error");
  EXPECT_NE(std::string(missing.what()).find("tw-no-such-volume"), std::string::npos) << missing.what();

  // A name holding "/" or "?" stays a name: it reaches no other endpoint.
  for (const char* name : {"x/json", "a?b=1", "info?", "prune"}) {
    auto e = call_error(client, {VolumeCall::Inspect{name}});
    ASSERT_EQ(e.kind(), CoreApiError::Kind::Docker) << name << ": " << e.what();
    EXPECT_EQ(e.docker()->status(), 404u) << name;
  }
  // Names the engine would resolve into another path are refused unsent.
  for (const char* name : {"../info", "a/../../info", "", "a//b"}) {
    // InvalidParam, where the names above gave Docker, shows that the refusal came before any
    // engine reply. The empty name belongs here because it would leave no volume name in the path.
    EXPECT_EQ(call_error(client, {VolumeCall::Remove{name, std::nullopt}}).kind(), CoreApiError::Kind::InvalidParam)
        << name;
  }
}

TEST(VolumeOps, AMissingEngineSocketIsAConnectError) {
  engine::EngineClient client(engine::EngineEndpoint::unix_socket("/tmp/tw-no-such-dir/docker.sock"));
  auto e = call_error(client, {VolumeCall::List{}});
  ASSERT_EQ(e.kind(), CoreApiError::Kind::Docker);
  EXPECT_EQ(e.docker()->kind(), engine::EngineError::Kind::Connect);
  // The comparison with std::errc goes through the portable error condition, so it does not depend
  // on the error category that the socket layer used.
  EXPECT_TRUE(e.docker()->cause() == std::errc::no_such_file_or_directory) << e.what();
}

TEST(VolumeOps, ReservationsAreRefusedWithoutARequest) {
  // No engine at all: the refusal never reaches one.
  engine::EngineClient client(engine::EngineEndpoint::unix_socket("/tmp/tw-no-such-dir/docker.sock"));
  auto e = call_error(client, {VolumeCall::ReserveCreate{}});
  // On this dead socket a real request would end as a Docker connect error, as in the test above,
  // so Kind::Other shows that none was tried.
  EXPECT_EQ(e.kind(), CoreApiError::Kind::Other);
  EXPECT_EQ(e.code(), "other_error");
  EXPECT_STREQ(e.what(), "reserve_volume_create is only supported on Apple Container");
  EXPECT_EQ(apple_container::refuse_apple_create_attempt().message(),
            "apple resource create attempts are only supported on macOS");
}

TEST(VolumeOps, CreateBodyDefaults) {
  // The whole object is compared, so the attempt token given here would fail the test if it ever
  // reached the body.
  EXPECT_EQ(create_volume_options_from_params({.name = "v", .attempt_token = "tok"}),
            (nlohmann::json{{"Name", "v"}, {"Driver", "local"}, {"DriverOpts", nlohmann::json::object()},
                            {"Labels", nlohmann::json::object()}}));
  auto given = create_volume_options_from_params({.name = "v", .driver = "", .driver_opts = {{{"o", "1"}}}});
  // An empty driver is a given value and must not turn into "local".
  EXPECT_EQ(given["Driver"], "");
  EXPECT_EQ(given["DriverOpts"], (nlohmann::json{{"o", "1"}}));
}

}  // namespace
}  // namespace tidewharf::core::volume
