/*
 * Drives the host step against temporary databases and checks the kind and text of its failures.
 * Several tests go through step, which folds an outcome into one string, with 0 for UnknownHost, 1
 * for Command and 2 for Other. SavedHosts supplies the TCP host t1 and the SSH host s1, and the
 * tests change one part of the CallContext at a time to move the failure to another stage. The
 * last test is separate and checks the lock around the current host selection.
 */
#include "core/host_resolver/call_engine.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "core/engine/engine_error.hpp"
#include "core/host_resolver/host_state.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::host_resolver {
namespace {

using testing::run_async;

// Runs a coroutine whose value has no default (the top-level spawn needs
// one) to its end.
template <class T>
T run_value(boost::asio::awaitable<T> task) {
  // The optional provides the empty default state that the spawn needs, so T itself only has to be
  // movable. The task is a parameter and therefore lives in the coroutine's own frame.
  auto wrapped = [](boost::asio::awaitable<T> inner) -> boost::asio::awaitable<std::optional<T>> {
    T value = co_await std::move(inner);
    co_return std::optional<T>(std::move(value));
  };
  // The dereference relies on wrapped returning a filled optional; a failing task throws out of
  // run_async before it is reached.
  return std::move(*run_async(wrapped(std::move(task))));
}

// The step's failure as "kind: text", or "ok <client>".
std::string step(const CallContext& context, const std::string& host_id) {
  try {
    CallEngine call = run_value(resolve_call_engine(context, host_id));
    EXPECT_EQ(call.host_id, host_id);
    return "ok " + write_docker_client(call.client);
  } catch (const CallEngineError& e) {
    // The number is the enumerator's position, so reordering CallEngineError::Kind breaks the
    // strings expected below.
    return std::to_string(static_cast<int>(e.kind())) + ": " + e.what();
  }
}

// A data folder with a migrated database holding one saved TCP host.
struct SavedHosts {
  // As a member, dir is ready before this body runs, although it is declared last. The migrations
  // must come before the insert, which needs their tables.
  SavedHosts() {
    db::run_db_migrations(dir / "tidewharf.db");
    SQLite::Database db = db::open_database(dir / "tidewharf.db");
    // No credential row is added for s1, and the tests below depend on that.
    db.exec(
        "INSERT INTO ssh_connections (id, icon, label, username, address, port, auth_type, connection_type) "
        "VALUES ('t1', 'i', 'T', '', '127.0.0.1', 2375, 'password', 'tcp'),"
        "       ('s1', 'i', 'S', 'u', '10.0.0.9', 22, 'password', 'ssh')");
  }
  // The handle captures this, so the SavedHosts object must outlive it and stay where it is.
  AppHandle app(engine_cache::EngineCache& engines) {
    return {[this] { return dir.path(); }, &engines};
  }
  testing::TempDir dir;
};

TEST(ResolveCallEngine, LocalhostUsesTheConfiguredClientOfTheRealEngine) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine_cache::EngineCache engines;
  CallContext context;  // no application handle: LOCALHOST never needs one
  context.engines = &engines;
  context.local_client = DockerClient::local("LOCALHOST", engine.socket_path);
  CallEngine call = run_value(resolve_call_engine(context, "LOCALHOST"));
  const nlohmann::json ping = run_async(call.engine.get_json("/info"));
  EXPECT_TRUE(ping.contains("ID")) << ping.dump();

  // With neither an app nor a configured client the local id still resolves, using the default
  // client, whose missing socket path is written as null.
  CallContext defaults;
  defaults.engines = &engines;
  EXPECT_EQ(step(defaults, "LOCALHOST"), R"(ok {"Local":["LOCALHOST",null]})");
}

TEST(ResolveCallEngine, MissingSocketFailsWhenTheEngineIsAsked) {
  testing::TempDir dir;
  engine_cache::EngineCache engines;
  CallContext context;
  context.engines = &engines;
  context.local_client = DockerClient::local("LOCALHOST", (dir / "missing.sock").string());
  // Resolving succeeds although the socket does not exist; the failure shows only at the request
  // below.
  CallEngine call = run_value(resolve_call_engine(context, "LOCALHOST"));
  try {
    run_async(call.engine.get_json("/info"));
    ADD_FAILURE();
  } catch (const engine::EngineError& e) {
    EXPECT_EQ(e.kind(), engine::EngineError::Kind::Connect);
    EXPECT_EQ(e.cause(), std::errc::no_such_file_or_directory) << e.what();
  }
}

TEST(ResolveCallEngine, SavedHostsFromTheDatabase) {
  SavedHosts hosts;
  engine_cache::EngineCache engines;
  CallContext context;
  context.engines = &engines;
  // The engine cache is set but the app is not, so a saved-host id stops before any database work.
  EXPECT_EQ(step(context, "t1"), "2: app handle unavailable");
  context.app = hosts.app(engines);
  EXPECT_EQ(step(context, "t1"), R"(ok {"Tcp":["t1","http://127.0.0.1:2375"]})");
  // Lower case is a saved-host id, and no such host exists.
  EXPECT_EQ(step(context, "localhost"), "0: ");
  // An SSH host without a credential is no host either.
  EXPECT_EQ(step(context, "s1"), "0: ");

  // First the folder callback itself throws, then it names a folder that does not exist, so that
  // opening the database is what fails.
  context.app = AppHandle{[] () -> std::filesystem::path { throw std::runtime_error("no home"); }, &engines};
  EXPECT_EQ(step(context, "t1"), "2: no home");
  const std::filesystem::path missing = hosts.dir / "no" / "such";
  context.app = AppHandle{[missing] { return missing; }, &engines};
  EXPECT_TRUE(step(context, "t1").starts_with("2: Other error: Failed to open app DB: ")) << step(context, "t1");
}

TEST(ResolveCallEngine, ResolutionFailuresKeepTheirText) {
  SavedHosts hosts;
  SQLite::Database db = db::open_database(hosts.dir / "tidewharf.db");
  // With a credential row, s1 gets past the lookup that gave "0: " in the test above, and the
  // failure now comes from resolving it.
  db.exec("INSERT INTO ssh_credentials (id, connection_id, credential) VALUES ('c', 's1', 'c2VjcmV0')");
  engine_cache::EngineCache engines;
  CallContext context;
  context.engines = &engines;
  context.app = hosts.app(engines);
  EXPECT_EQ(step(context, "s1"), "2: the SSH forward of remote engines is not available in this program");
  // This forward opens no connection and just returns an https address. Resolution then succeeds,
  // and the failure moves on to making the engine handle, so the kind changes from 2 to 1.
  context.env.forward_remote_socket = [](const std::string&, const ipc::RemoteClientConfig&,
                                         const std::optional<std::pair<std::string, std::string>>&)
      -> boost::asio::awaitable<DockerClient> {
    co_return DockerClient::remote("s1", "https://127.0.0.1:1");
  };
  EXPECT_EQ(step(context, "s1"), "1: Other error: invalid engine address 'https://127.0.0.1:1': TLS engine endpoints are not supported");
}

TEST(ResolveHostForImageUpgrade, BuildsTheServiceEnvironmentFromTheDatabasePath) {
  SavedHosts hosts;
  engine_cache::EngineCache engines;
  std::filesystem::path seen;
  auto make_env = [&](const std::filesystem::path& db_path) {
    seen = db_path;
    return HostResolverEnv{};
  };
  const auto call = run_value(resolve_host_for_image_upgrade(hosts.app(engines), TcpTarget{"t1", "T", "h:1"}, make_env));
  EXPECT_EQ(call.engine.endpoint().to_string(), "http://h:1");
  EXPECT_EQ(call.host_id, "t1");
  EXPECT_EQ(seen, hosts.dir / "tidewharf.db");

  // The folder callback throws before make_env would be called, so the error carries the folder
  // prefix.
  const AppHandle broken{[]() -> std::filesystem::path { throw std::runtime_error("no home"); }, &engines};
  try {
    run_value(resolve_host_for_image_upgrade(broken, TcpTarget{"t1", "T", "h:1"}, make_env));
    ADD_FAILURE();
  } catch (const CallEngineError& e) {
    EXPECT_STREQ(e.what(), "app_data_dir: no home");
  }
}

TEST(HostSelectionState, OneHolderAtATime) {
  boost::asio::io_context io;
  const auto state = current_host_state(io.get_executor());
  std::vector<std::string> order;
  // The strings are taken by value because the coroutine runs on after the call returns. The
  // lambda and the locals it captures must stay alive until io.run() is done.
  auto holder = [&](std::string name, std::string select) -> boost::asio::awaitable<void> {
    auto guard = co_await state->lock();
    order.push_back(name + " sees " + guard->host_id);
    // Let the other coroutine run while this one holds the section.
    co_await boost::asio::post(io, boost::asio::use_awaitable);
    // The write comes after the suspension on purpose: if b could enter during it, b would see
    // LOCALHOST and not h1.
    guard->host_id = std::move(select);
  };
  boost::asio::co_spawn(io, holder("a", "h1"), boost::asio::detached);
  boost::asio::co_spawn(io, holder("b", "h2"), boost::asio::detached);
  io.run();
  EXPECT_EQ(order, (std::vector<std::string>{"a sees LOCALHOST", "b sees h1"}));
  std::string client;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        auto guard = co_await state->lock();
        client = guard->host_id + " " + write_docker_client(guard->client);
      },
      boost::asio::detached);
  // The first run() ended for lack of work and left the context stopped. Without restart() the
  // second would return at once and client would stay empty.
  io.restart();
  io.run();
  // The holders changed only host_id, so the client is still the initial local one.
  EXPECT_EQ(client, R"(h2 {"Local":["LOCALHOST",null]})");
}

}  // namespace
}  // namespace tidewharf::core::host_resolver
