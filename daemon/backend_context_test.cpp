/*
 * Drives the shared RPC dispatcher with the daemon's context against a real test engine, and
 * checks answers, error kinds and side effects. The fixture writes local settings into a temporary
 * data folder and builds the context over it, without a database worker. Tests then go through
 * call, which expects a JSON answer, or call_error, which expects an RpcDispatchError. Engine
 * objects carry the process id in their names, and the scanner test works on plain files in the
 * data folder.
 */
#include "daemon/backend_context.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "core/rpc/dispatch.hpp"
#include "daemon/local_settings_test_support.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::daemon {
namespace {

using core::rpc::RpcDispatchError;
using core::rpc::RpcHostBinding;
using core::rpc::RpcMethod;
using nlohmann::json;

// The daemon's context over a data folder whose local settings point at the
// test engine, called the way the daemon's call route calls it.
class DaemonDispatch : public ::testing::Test {
 protected:
  // The settings must be on disk before any call, because they lead the local host to the test
  // engine. Without an engine every test of this fixture is skipped, the file-only ones included.
  void SetUp() override {
    std::string why;
    engine_ = ::tidewharf::testing::test_engine(&why);
    if (!engine_) GTEST_SKIP() << "test engine unavailable: " << why;
    test_support::write_local_engine_settings(dir_.path(), engine_->socket_path);
    // The null last argument leaves the context without a database worker, which
    // HostsAndMissingFamilies relies on. This local context dies at the end of SetUp, while
    // context_ lives on with its own clone.
    DaemonContext daemon(dir_.path(), "token", "2026-01-01T00:00:00+00:00", std::make_shared<DaemonShared>(),
                         nullptr);
    context_ = make_daemon_backend_context(daemon);
  }

  // Fills a descriptor by hand, runs the dispatch to its end and parses the answer's text. A
  // dispatch error is thrown through to the test, so use call_error where a refusal is expected.
  // With no host given, container, volume, network and image calls act on the engine of the local
  // settings.
  json call(RpcMethod method, json body, RpcHostBinding binding = RpcHostBinding::optional,
            std::optional<std::string> host = std::nullopt) {
    core::rpc::RpcDescriptor d;
    d.rpc = core::rpc::rpc_method_name(method);
    d.method = method;
    d.host_binding = binding;
    auto outcome = ::tidewharf::testing::run_async(
        core::rpc::dispatch_backend_rpc(context_, d, method, std::move(host), std::move(body)));
    // A non-fatal check: an outcome of another kind marks the test as failed, but the parse below
    // still runs.
    EXPECT_EQ(outcome.kind, core::rpc::RpcDispatchOutcome::Kind::Json);
    return json::parse(outcome.value.text());
  }

  // Returns the error that call throws. If the call answers instead, the test is marked failed
  // with that answer, and an Other error with an empty message is returned so that the caller's
  // own checks can still run.
  RpcDispatchError call_error(RpcMethod method, json body, RpcHostBinding binding = RpcHostBinding::optional,
                              std::optional<std::string> host = std::nullopt) {
    try {
      json v = call(method, std::move(body), binding, std::move(host));
      ADD_FAILURE() << "answered " << v.dump();
    } catch (const RpcDispatchError& e) {
      return e;
    }
    return RpcDispatchError::other("");
  }

  // The process id keeps parallel runs against one engine apart: process 4242 asks for "ctr" and
  // gets "tw-dispatch-ctr-4242".
  std::string unique(const std::string& what) { return "tw-dispatch-" + what + "-" + std::to_string(getpid()); }

  ::tidewharf::testing::TempDir dir_{"tw-dispatch"};
  std::optional<::tidewharf::testing::TestEngine> engine_;
  std::shared_ptr<core::rpc::BackendExecutionContext> context_;
};

// Wraps parameters in the envelope destructive methods demand: {"name": "x"} becomes {"params":
// {"name": "x"}, "confirm": true}. Calls that destroy nothing send their parameters bare.
json confirmed(json params) { return json{{"params", std::move(params)}, {"confirm", true}}; }

TEST_F(DaemonDispatch, ContainersAreListedAndRemovedOnTheLocalHost) {
  const std::string name = unique("ctr");
  // Created directly on the engine, not through the dispatcher, so the listing is checked against
  // something it did not make itself. The container is never started, hence "all" in the listing
  // below.
  auto created = ::tidewharf::testing::engine_request(*engine_, "POST", "/containers/create?name=" + name,
                                                       R"({"Image":"tidewharf-test:latest","Cmd":["true"]})");
  ASSERT_EQ(created.status, 201) << created.body;

  json listed = call(RpcMethod::list_container, json{{"all", true}});
  ASSERT_TRUE(listed.is_array());
  bool found = false;
  // Names must be exactly one entry without a leading slash, although the engine's own API reports
  // "/name".
  for (const json& c : listed) found = found || c["Names"] == json::array({name});
  EXPECT_TRUE(found) << listed.dump();

  // The order matters: the unconfirmed attempt has to leave the container in place, or the
  // confirmed removal after it would fail. The engine's own 404 then proves the removal,
  // independently of the dispatcher.
  EXPECT_EQ(call_error(RpcMethod::remove_container, json{{"name", name}}).message(),
            "destructive requests require confirm=true");
  EXPECT_EQ(call(RpcMethod::remove_container, confirmed({{"name", name}})), nullptr);
  EXPECT_EQ(::tidewharf::testing::engine_request(*engine_, "GET", "/containers/" + name + "/json").status, 404);

  // The container is gone by now, so this shows that an engine failure surfaces as a Core error.
  RpcDispatchError gone = call_error(RpcMethod::start_container, json{{"name", name}});
  EXPECT_EQ(gone.kind(), RpcDispatchError::Kind::Core);
}

TEST_F(DaemonDispatch, VolumesAndNetworksRoundTrip) {
  const std::string volume = unique("vol");
  json made = call(RpcMethod::create_volume, json{{"name", volume}});
  EXPECT_EQ(made["Name"], volume);
  EXPECT_EQ(made["Driver"], "local");
  EXPECT_EQ(call(RpcMethod::inspect_volume, json{{"name", volume}})["Name"], volume);
  EXPECT_EQ(call(RpcMethod::remove_volume, confirmed({{"name", volume}})), nullptr);
  // Inspecting again after the removal proves that the volume is really gone, not just that the
  // call answered null.
  EXPECT_EQ(call_error(RpcMethod::inspect_volume, json{{"name", volume}}).kind(), RpcDispatchError::Kind::Core);

  const std::string network = unique("net");
  json net = call(RpcMethod::create_network, json{{"name", network}});
  ASSERT_TRUE(net.contains("Id")) << net.dump();
  // The "id" field carries the network's name here, since the engine accepts either a name or an
  // id.
  EXPECT_EQ(call(RpcMethod::inspect_network, json{{"id", network}})["Name"], network);
  EXPECT_EQ(call(RpcMethod::remove_network, confirmed({{"id", network}})), nullptr);
}

TEST_F(DaemonDispatch, ImagesStatisticsAndSystemComeFromTheEngine) {
  json images = call(RpcMethod::list_image, json::object());
  ASSERT_TRUE(images.is_array());
  bool found = false;
  for (const json& i : images) {
    // An image without a RepoTags key falls back to an empty array and adds no match.
    for (const json& tag : i.value("RepoTags", json::array())) found = found || tag == "tidewharf-test:latest";
  }
  EXPECT_TRUE(found) << images.dump().substr(0, 300);

  json stats = call(RpcMethod::all_containers_stats, json::object());
  EXPECT_TRUE(stats["containers"].is_array()) << stats.dump();
  EXPECT_TRUE(stats.contains("total_memory_limit")) << stats.dump();

  json info = call(RpcMethod::docker_info, json::object());
  EXPECT_TRUE(info.contains("ServerVersion")) << info.dump().substr(0, 200);
}

TEST_F(DaemonDispatch, HostsAndMissingFamilies) {
  // A saved host that the database does not hold.
  EXPECT_EQ(call_error(RpcMethod::list_container, json::object(), RpcHostBinding::optional, "no-such-host").kind(),
            RpcDispatchError::Kind::UnknownHost);

  struct Case {
    RpcMethod method;
    json body;
    RpcHostBinding binding;
    std::string message;
  };
  // Both cases use binding none and give no host, so the error comes from the family itself and
  // not from host resolution. The full message is compared, prefix included, to show which family
  // refused.
  const Case cases[] = {
      // A context without a database worker: the fleet and host families say so.
      {RpcMethod::fleet_hosts, json::object(), RpcHostBinding::none, "fleet catalog db worker: database worker stopped"},
      {RpcMethod::host_list, nullptr, RpcHostBinding::none, "host db worker: database worker stopped"},
  };
  for (const Case& c : cases) {
    RpcDispatchError e = call_error(c.method, c.body, c.binding);
    EXPECT_EQ(e.kind(), RpcDispatchError::Kind::Other) << e.message();
    EXPECT_EQ(e.message(), c.message);
  }

  // Apple-engine reservations: the engine layer's refusal is a core error;
  // the attempt steps are the context's own refusal.
  EXPECT_EQ(call_error(RpcMethod::reserve_volume_create, json::object()).message(),
            "reserve_volume_create is only supported on Apple Container");
  EXPECT_EQ(call_error(RpcMethod::reserve_network_create, json::object()).kind(), RpcDispatchError::Kind::Core);
  EXPECT_EQ(call_error(RpcMethod::ack_volume_create_reserve, json{{"attemptToken", "t"}}).message(),
            "apple resource create attempts are only supported on macOS");

  // The path is answered although the folder does not exist yet in a fresh data folder.
  EXPECT_EQ(call(RpcMethod::trivy_dir, json::object(), RpcHostBinding::none), (dir_.path() / "trivy").string());
  // The tunnels are the daemon's own: the status answers from its tool folder.
  EXPECT_EQ(call(RpcMethod::tunnel_status, json::object(), RpcHostBinding::none)["installed"], false);
}

TEST_F(DaemonDispatch, ScannerStatusAndRemoval) {
  const auto folder = dir_.path() / "trivy";
  const json fresh = call(RpcMethod::trivy_status, json::object(), RpcHostBinding::none);
  // The whole object is compared, so a missing or an additional key fails the test too.
  EXPECT_EQ(fresh, json::parse(R"({"installed":false,"currentVersion":null,"latestVersion":null,"hasUpdate":false,
                                   "installPath":null})"));
  // Removing what was never installed succeeds and creates nothing.
  EXPECT_TRUE(call(RpcMethod::trivy_remove, json{{"params", json::object()}, {"confirm", true}}, RpcHostBinding::none)
                  .is_null());
  EXPECT_FALSE(std::filesystem::exists(folder));

  // An installation made by hand: a binary plus a nested cache, so that the removal at the end has
  // to delete a filled folder tree.
  std::filesystem::create_directories(folder / "cache" / "db");
  std::ofstream(folder / "trivy") << "#!/bin/sh\n";
  std::ofstream(folder / "cache" / "db" / "trivy.db") << "db";
  struct Record {
    std::string text;
    json version;
  };
  // The second record is cut off in the middle of its JSON. The version then reads as null while
  // installed stays true, so an unreadable record must not hide a binary that is there.
  for (const Record& r : {Record{R"({"version": "0.58.1", "installed_at": "2026-01-01T00:00:00+00:00"})", "0.58.1"},
                          Record{"{\"version\": ", nullptr}}) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // status call reads it.
    std::ofstream(folder / "version.json", std::ios::trunc) << r.text;
    const json status = call(RpcMethod::trivy_status, json::object(), RpcHostBinding::none);
    EXPECT_EQ(status["installed"], true);
    EXPECT_EQ(status["currentVersion"], r.version) << r.text;
    EXPECT_EQ(status["installPath"], (folder / "trivy").string());
  }

  const RpcDispatchError unconfirmed = call_error(RpcMethod::trivy_remove, json::object(), RpcHostBinding::none);
  EXPECT_EQ(unconfirmed.message(), "destructive requests require confirm=true");
  // A refused removal must leave the binary untouched, which also means the next call has
  // something to remove.
  EXPECT_TRUE(std::filesystem::exists(folder / "trivy"));
  EXPECT_TRUE(call(RpcMethod::trivy_remove, json{{"params", json::object()}, {"confirm", true}}, RpcHostBinding::none)
                  .is_null());
  // The folder itself must go, with the cache and version.json in it, and not just the binary.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace tidewharf::daemon
