/*
 * Checks the way from a host id to an engine client on a real SQLite file: how failures are
 * mapped, when a client is reused, when the WSL2 engine is started, and the upgrade path through
 * the database worker. Hosts come from persist.json for LOCALHOST or from a row in
 * ssh_connections, and run_async drives each coroutine to its end. The fixture's contexts share
 * one DaemonShared, so cached clients and providers carry over between calls of a test. Tests that
 * need an engine reach it through a loopback relay.
 */
#include "daemon/adapters/host_resolution.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "core/db/worker.hpp"
#include "core/engine_cache/engine_cache.hpp"
#include "testing/async.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::daemon::adapters {
namespace {

namespace hr = core::host_resolver;
using core::rpc::RpcDispatchError;
using ::tidewharf::testing::run_async;
using nlohmann::json;

// A data folder with a migrated database and the daemon context over it.
class HostResolution : public ::testing::Test {
 protected:
  void SetUp() override { core::db::run_db_migrations(dir_ / "tidewharf.db"); }

  // The worker is null by default: of the functions tested here, only load_host_record_for_upgrade
  // uses it, while the others open their own connection. Each context is new but points to the
  // same shared_.
  DaemonContext daemon(DbHandle db = nullptr) {
    return DaemonContext(dir_.path(), "token", "2026-01-01T00:00:00+00:00", shared_, std::move(db));
  }

  // Opening the stream empties the file, so nothing from an earlier case remains. The temporary
  // stream closes at the end of the statement, so a lookup that follows reads complete JSON.
  void write_local_settings(const json& persist) {
    std::ofstream(dir_ / "persist.json") << json{{"persist", persist}}.dump();
  }

  void add_tcp_host(const std::string& id, std::uint16_t port) {
    SQLite::Database db = core::db::open_database(dir_ / "tidewharf.db");
    SQLite::Statement q(db,
                        "INSERT INTO ssh_connections (id, icon, label, username, address, port, auth_type, "
                        "connection_type) VALUES (?1, 'i', 'relay', 'admin', '127.0.0.1', ?2, 'password', 'tcp')");
    q.bind(1, id);
    q.bind(2, port);
    q.exec();
  }

  hr::CallEngine resolve(const std::string& host_id) {
    // The coroutine keeps only a reference to the context, which must therefore live until
    // run_async returns.
    const DaemonContext context = daemon();
    return run_async(resolve_host_client_for_rpc(context, host_id));
  }

  // When the host resolves after all, the failure is recorded and an Other error with empty text
  // is returned, so the caller's checks can still run.
  RpcDispatchError resolve_error(const std::string& host_id) {
    try {
      hr::CallEngine engine = resolve(host_id);
      ADD_FAILURE() << host_id << " resolved to " << engine.engine.endpoint().to_string();
    } catch (const RpcDispatchError& e) {
      return e;
    }
    return RpcDispatchError::other("");
  }

  ::tidewharf::testing::TempDir dir_{"tw-hostres"};
  std::shared_ptr<DaemonShared> shared_ = std::make_shared<DaemonShared>();
};

TEST_F(HostResolution, FailuresBecomeTheCallsErrors) {
  struct Case {
    json persist;
    std::string host;
    RpcDispatchError::Kind kind;
    std::string message;
  };
  // The first host has no record, so the lookup's Db error becomes UnknownHost; the LOCALHOST
  // cases fail with other kinds and keep their text as Other.
  const Case cases[] = {
      {json::object(), "no-such-host", RpcDispatchError::Kind::UnknownHost, "unknown host"},
      {{{"localConnectionType", "tcp"}}, "LOCALHOST", RpcDispatchError::Kind::Other,
       "tcpAddress is required for local TCP mode"},
      {{{"localConnectionType", "apple-container"}}, "LOCALHOST", RpcDispatchError::Kind::Other,
       "Apple container engine is only available on macOS"},
      // No WSL2 provider wired in yet: the answer names what is missing.
      {{{"localConnectionType", "wsl2"}}, "LOCALHOST", RpcDispatchError::Kind::Other,
       "the WSL2 engine is not available in this program"},
      {{{"localConnectionType", "tcp"}, {"tcpAddress", "127.0.0.1:1"}}, "LOCALHOST", RpcDispatchError::Kind::Other,
       "docker: "},
  };
  for (const Case& c : cases) {
    write_local_settings(c.persist);
    RpcDispatchError e = resolve_error(c.host);
    EXPECT_EQ(e.kind(), c.kind) << c.persist.dump();
    // Only the start is compared, because the last case goes on after "docker: " with the text of
    // the failed connection.
    EXPECT_TRUE(e.message().starts_with(c.message)) << e.message();
  }
}

TEST_F(HostResolution, ADatabaseThatCannotBeOpenedIsNoUnknownHost) {
  std::filesystem::remove(dir_ / "tidewharf.db");
  // SQLite cannot open a directory as a database, so the open itself fails; with the file merely
  // gone, a new one might be created.
  std::filesystem::create_directory(dir_ / "tidewharf.db");
  for (const std::string host : {"LOCALHOST", "some-host"}) {
    RpcDispatchError e = resolve_error(host);
    EXPECT_EQ(e.kind(), RpcDispatchError::Kind::Other) << host;
    // The text is built in layers: "db: " from the error's kind, "open app db: " from
    // open_own_connection, the rest from SQLite.
    EXPECT_EQ(e.message(), "db: open app db: unable to open database file") << host;
  }
  // The plain loader gives the HostResolveError itself. Its kind is Db, the same as for a missing
  // record, so the kind alone cannot tell the two apart.
  try {
    run_async(open_db_and_load_host(daemon(), "LOCALHOST"));
    ADD_FAILURE();
  } catch (const hr::HostResolveError& e) {
    EXPECT_EQ(e.kind(), hr::HostResolveError::Kind::Db);
  }
}

TEST_F(HostResolution, SavedTcpHostReusesItsCheckedClient) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  ::tidewharf::testing::LoopbackRelay relay(engine.socket_path);
  add_tcp_host("relay-host", relay.port());
  // Must match the form the client cache uses, the host id, a colon and the URL, or the lookups
  // below find nothing.
  const std::string key = "relay-host:" + relay.url();

  hr::CallEngine first = resolve("relay-host");
  EXPECT_EQ(first.host_id, "relay-host");
  EXPECT_EQ(first.client, hr::DockerClient::tcp("relay-host", relay.url()));
  EXPECT_TRUE(run_async(first.engine.get_json("/containers/json")).is_array());
  const auto used = shared_->engine_clients.last_used(key);
  // Has to stop the test when empty, since used is dereferenced further down.
  ASSERT_TRUE(used);

  // The same handle again, after one ping: the ping and the request, no new
  // negotiation, both on the connection the first call left open.
  const int before = relay.connections();
  const int asked = relay.requests();
  hr::CallEngine second = resolve("relay-host");
  // Compares addresses, not values: both handles must refer to one endpoint object.
  EXPECT_EQ(&second.engine.endpoint(), &first.engine.endpoint());
  EXPECT_TRUE(run_async(second.engine.get_json("/containers/json")).is_array());
  EXPECT_EQ(relay.requests() - asked, 2);
  EXPECT_EQ(relay.connections(), before);
  // Reuse has to move the last use forward, not just the first creation of the client.
  EXPECT_GT(*shared_->engine_clients.last_used(key), *used);

  // An engine that stops answering is given up on the ping's limit, far
  // below the request budget, and forgotten; its last use stays.
  relay.set_stalled(true);
  const auto start = std::chrono::steady_clock::now();
  RpcDispatchError e = resolve_error("relay-host");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(e.kind(), RpcDispatchError::Kind::Other);
  EXPECT_EQ(e.message(), "docker: docker connection timeout");
  EXPECT_FALSE(shared_->engine_clients.contains(key));
  EXPECT_TRUE(shared_->engine_clients.last_used(key));

  relay.set_stalled(false);
  hr::CallEngine recovered = resolve("relay-host");
  // first still holds the old endpoint, so its address cannot have been given out again; a
  // different address means a new client.
  EXPECT_NE(&recovered.engine.endpoint(), &first.engine.endpoint());
  EXPECT_TRUE(shared_->engine_clients.contains(key));
}

TEST_F(HostResolution, OnlyRpcCallsStartTheWsl2Engine) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  ::tidewharf::testing::LoopbackRelay relay(engine.socket_path);
  std::vector<std::string> asked;
  const std::uint16_t port = relay.port();
  // A coroutine lambda reads its captures from the closure, not from its own frame, so the closure
  // stored in shared_ must outlive the call, as must asked, which is held by reference.
  shared_->host_providers.wsl2_daemon_endpoint = [&asked, port]() -> boost::asio::awaitable<hr::DockerClient> {
    asked.push_back("start");
    co_return hr::DockerClient::wsl2("LOCALHOST", port);
  };
  shared_->host_providers.wsl2_state_endpoint = [&asked, port]() -> boost::asio::awaitable<hr::DockerClient> {
    asked.push_back("lookup");
    co_return hr::DockerClient::wsl2("LOCALHOST", port);
  };
  write_local_settings({{"localConnectionType", "wsl2"}});

  EXPECT_EQ(resolve("LOCALHOST").client, hr::DockerClient::wsl2("LOCALHOST", port));
  EXPECT_EQ(asked, std::vector<std::string>{"start"});

  hr::HostTarget record = run_async(open_db_and_load_host(daemon(), "LOCALHOST"));
  hr::CallEngine background = run_async(resolve_host_via_db(daemon(), record));
  EXPECT_EQ(background.host_id, "LOCALHOST");
  // Loading the record calls neither provider, and the background resolution adds one "lookup"
  // without a second "start".
  EXPECT_EQ(asked, (std::vector<std::string>{"start", "lookup"}));
}

TEST_F(HostResolution, UpgradeLookupsGiveTheRunnersTexts) {
  auto worker = std::make_shared<core::db::DbWorker>(dir_ / "tidewharf.db");
  // Returns the error's text, or an empty string with a recorded failure when the lookup succeeds.
  auto upgrade_error = [&](const DbHandle& db, const std::string& id) {
    try {
      run_async(load_host_record_for_upgrade(daemon(db), id));
      ADD_FAILURE() << id;
    } catch (const core::image_upgrade::ImageUpgradeError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // The worker ran this job and the lookup inside it failed, so the text has no worker prefix.
  EXPECT_EQ(upgrade_error(worker, "nope"), "db: remote host nope not found or missing credentials");
  add_tcp_host("tcp-host", 2375);
  hr::HostTarget record = run_async(load_host_record_for_upgrade(daemon(worker), "tcp-host"));
  EXPECT_EQ(std::get<hr::TcpTarget>(record).address, "127.0.0.1:2375");
  // The record still exists, as the load above shows, so the next failure can come only from the
  // stopped worker and takes the prefix.
  worker->stop();
  EXPECT_EQ(upgrade_error(worker, "tcp-host"), "host target db worker: database worker stopped");
}

}  // namespace
}  // namespace tidewharf::daemon::adapters
