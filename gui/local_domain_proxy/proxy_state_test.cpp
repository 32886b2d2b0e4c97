/*
 * Checks the proxy's life cycle: acquiring a pair of loopback sockets, deriving the reported
 * state, recovering from a failed server and shutting down under load. A platform object supplies
 * listening sockets, the replaceable adopt hook turns them into bound listeners, and starting the
 * proxy with a registry decides whether a server should exist at all. The resulting state is
 * guarded by a mutex that the coroutines here lock before reading it directly. The output of ss
 * serves as an independent witness of which ports are really open.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>

#include "gui/local_domain_listener/platform.hpp"
#include "gui/local_domain_proxy/connections.hpp"
#include "gui/local_domain_proxy/proxy_test_support.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::local_domain_proxy {
namespace {

using namespace test_support;
using core::local_domain::LocalDomainRuntimeDiagnostic;
using core::local_domain::LocalDomainRuntimeState;
using core::local_domain::LocalDomainSetupState;
using local_domain_listener::AcquiredListeners;
using local_domain_listener::AcquireResult;
using local_domain_listener::ListenerErrorKind;
using local_domain_listener::SocketListenerPlatform;

// A listening socket of one family on `port`, held by the test.
int hold_port(int family, std::uint16_t port) {
  // The caller has to close the descriptor. A failure is recorded but does not stop the test, so a
  // negative value may be returned.
  const int fd = local_domain_listener::open_loopback_listener(family, port);
  EXPECT_GE(fd, 0) << std::strerror(errno);
  return fd;
}

std::string listening_on(std::uint16_t port) {
  return run_command("ss -Hltn 'sport = :" + std::to_string(port) + "' | awk '{print $4}' | sort | tr '\\n' ' '");
}

TEST(LocalDomainListener, BindsBothLoopbackAddressesOrNeither) {
  const std::uint16_t port = testing::unused_loopback_port();
  {
    // The sockets are already listening at this point, before they are adopted, as the ss output
    // shows.
    AcquireResult acquired = SocketListenerPlatform(port).acquire_listeners();
    ASSERT_TRUE(std::holds_alternative<AcquiredListeners>(acquired));
    EXPECT_EQ(listening_on(port), "127.0.0.1:" + std::to_string(port) + " [::1]:" + std::to_string(port) + " ");
    // Adoption takes the sockets over by move, so from here on the bound object decides how long
    // they live. It goes out of scope with this block, which is what the check after the block
    // relies on.
    auto bound = local_domain_listener::adopt_listeners(std::move(std::get<AcquiredListeners>(acquired)));
    ASSERT_TRUE(std::holds_alternative<local_domain_listener::BoundListeners>(bound));
    EXPECT_EQ(std::get<local_domain_listener::BoundListeners>(bound).ipv4_port, port);
    EXPECT_EQ(std::get<local_domain_listener::BoundListeners>(bound).ipv6_port, port);
  }
  EXPECT_EQ(listening_on(port), "");  // dropping them closes both
  // Each family is blocked in turn, so both orders are covered: the first socket failing, and the
  // second failing after the first was opened.
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4 held" : "IPv6 held");
    const int held = hold_port(family, port);
    AcquireResult acquired = SocketListenerPlatform(port).acquire_listeners();
    ASSERT_TRUE(std::holds_alternative<ListenerErrorKind>(acquired));
    EXPECT_EQ(std::get<ListenerErrorKind>(acquired), ListenerErrorKind::AddressInUse);
    // Only the socket held by the test may remain. If the other family's socket were left open,
    // its address would appear here too.
    EXPECT_EQ(listening_on(port), (family == AF_INET ? "127.0.0.1:" : "[::1]:") + std::to_string(port) + " ");
    ::close(held);
  }
}

TEST(LocalDomainListener, PortEightyUnprivilegedIsRefused) {
  // As nobody, in a child, so the test's own rights stay.
  const pid_t child = ::fork();
  // The child reports through its exit code: the error kind as a number, 100 if it could not give
  // up root, or 101 if it did get the sockets. Using _exit keeps the child from running the
  // parent's exit handlers and the rest of the test program.
  if (child == 0) {
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(100);
    AcquireResult acquired = SocketListenerPlatform(80).acquire_listeners();
    ::_exit(std::holds_alternative<ListenerErrorKind>(acquired)
                ? static_cast<int>(std::get<ListenerErrorKind>(acquired))
                : 101);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::ifstream start("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  // This value stays in place if the kernel setting cannot be opened.
  int unprivileged = 1024;
  start >> unprivileged;
  // The setting is the lowest port open to ordinary users: with 1024 port 80 must be refused,
  // while with 80 or less binding it may succeed and the check would mean nothing.
  if (unprivileged <= 80) GTEST_SKIP() << "this system lets anyone bind port 80";
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ListenerErrorKind::AccessDeniedOrExcludedPort));
}

TEST(LocalDomainListener, KindsAndThePortSetting) {
  EXPECT_EQ(local_domain_listener::listener_error_text(ListenerErrorKind::AddressInUse),
            "Local Domain listener port is already in use");
  // A refused port counts as a port conflict with its own diagnostic, while an unsupported
  // operation becomes a general runtime error.
  const auto conflict = local_domain_listener::listener_failure_state(ListenerErrorKind::AccessDeniedOrExcludedPort);
  EXPECT_EQ(conflict.runtime, LocalDomainRuntimeState::PortConflict);
  EXPECT_EQ(conflict.diagnostic, LocalDomainRuntimeDiagnostic::AccessDeniedOrExcludedPort);
  const auto failed = local_domain_listener::listener_failure_state(ListenerErrorKind::Unsupported);
  EXPECT_EQ(failed.runtime, LocalDomainRuntimeState::RuntimeError);
  EXPECT_EQ(failed.diagnostic, LocalDomainRuntimeDiagnostic::ListenerFailure);
  SocketListenerPlatform platform(8080);
  // This platform opens sockets directly and has no service to manage, so removal is unsupported
  // rather than a silent success.
  EXPECT_EQ(platform.remove_service(), ListenerErrorKind::Unsupported);
  EXPECT_FALSE(platform.has_managed_service());
  struct Case {
    const char* value;
    std::uint16_t port;
  };
  // A whole number from 1 to 65535 is accepted; anything else falls back to 80. The value 65536 is
  // the first that no longer fits in 16 bits and would wrap to 0 if merely cast.
  for (const Case& c : {Case{"8080", 8080}, Case{"1", 1}, Case{"65535", 65535}, Case{"0", 80}, Case{"65536", 80},
                        Case{"80x", 80}, Case{"", 80}, Case{"-5", 80}}) {
    testing::ScopedEnv env("TIDEWHARF_LOCAL_DOMAIN_PORT", c.value);
    EXPECT_EQ(local_domain_listener::local_domain_port_setting(), c.port) << c.value;
  }
}

// A platform whose answers a test sets.
class FakePlatform : public local_domain_listener::ListenerPlatform {
 public:
  explicit FakePlatform(std::uint16_t port) : real_(port) {}
  std::uint16_t port() const override { return real_.port(); }
  local_domain_listener::SetupStateOrError setup_state() const override { return setup; }
  AcquireResult acquire_listeners() const override {
    // Counts attempts, including those that then return the preset error, so a test can tell
    // whether a start tried to acquire sockets at all.
    ++acquisitions;
    if (acquire_error) return *acquire_error;
    // Without a preset error real sockets are opened, so the listening cases can be checked with
    // ss.
    return real_.acquire_listeners();
  }
  std::optional<ListenerErrorKind> setup_service() const override { return ListenerErrorKind::Unsupported; }
  std::optional<ListenerErrorKind> continue_service_setup() const override { return ListenerErrorKind::Unsupported; }
  std::optional<ListenerErrorKind> repair_service() const override { return ListenerErrorKind::Unsupported; }
  std::optional<ListenerErrorKind> remove_service() const override { return ListenerErrorKind::Unsupported; }
  bool has_managed_service() const override { return false; }

  // Holds either a set-up state or an error kind. The default lets a start go straight on to
  // acquiring sockets.
  local_domain_listener::SetupStateOrError setup = LocalDomainSetupState::NotRequired;
  std::optional<ListenerErrorKind> acquire_error;
  // Mutable because the interface declares acquire_listeners as const.
  mutable int acquisitions = 0;

 private:
  SocketListenerPlatform real_;
};

// A snapshot filled in while the lock is held and compared after the coroutine has ended. For the
// server it records only whether there is one.
struct StateSeen {
  LocalDomainRuntimeState runtime;
  std::optional<LocalDomainRuntimeDiagnostic> diagnostic;
  bool server;
  friend bool operator==(const StateSeen&, const StateSeen&) = default;
};

TEST(LocalDomainProxyStart, StateFollowsRecordsAndPlatform) {
  ProxyWarnings warnings;
  const std::uint16_t port = testing::unused_loopback_port();
  auto platform = std::make_shared<FakePlatform>(port);
  // Used here for running coroutines; the proxy under test is the separate one created next, on
  // the fake platform.
  ProxyRun run({});
  LocalDomainProxy proxy(platform);
  auto registry = std::make_shared<core::local_domain::LocalDomainRegistry>();
  bool fail_adoption = false;
  // The flag is captured by reference, so a case can switch failure on and off without replacing
  // the hook.
  proxy.adopt = [&fail_adoption](AcquiredListeners acquired) -> std::variant<local_domain_listener::BoundListeners, std::string> {
    if (fail_adoption) return std::string("failed to make IPv6 listener nonblocking: test");
    return local_domain_listener::adopt_listeners(std::move(acquired));
  };
  auto stale = ready_domain("stale", "web");
  // A record without a usable target must count like no record at all: no server is started and
  // the state stays idle.
  stale.target = core::local_domain::NeedsReselection{};
  struct Case {
    const char* name;
    std::vector<core::local_domain::LocalDomain> records;
    std::function<void()> arrange;
    StateSeen expected;
    std::vector<std::string> warnings;
  };
  // The cases run in order on the same proxy, registry and platform, and each arrange step changes
  // only what differs from the case before. Moving or removing one changes the conditions of those
  // after it: "set-up error", for instance, has to clear the acquire error left by "access
  // denied". "Listening" also needs the sockets from the failed adoption to be gone, or the port
  // would still be in use.
  const Case cases[] = {
      {"no records", {}, [] {}, {LocalDomainRuntimeState::Idle, std::nullopt, false}, {}},
      {"none ready", {stale}, [] {}, {LocalDomainRuntimeState::Idle, std::nullopt, false}, {}},
      {"address in use", {ready_domain("a", "web")},
       [&] { platform->acquire_error = ListenerErrorKind::AddressInUse; },
       {LocalDomainRuntimeState::PortConflict, LocalDomainRuntimeDiagnostic::AddressInUse, false}, {}},
      {"access denied", {ready_domain("a", "web")},
       [&] { platform->acquire_error = ListenerErrorKind::AccessDeniedOrExcludedPort; },
       {LocalDomainRuntimeState::PortConflict, LocalDomainRuntimeDiagnostic::AccessDeniedOrExcludedPort, false}, {}},
      {"set-up error", {ready_domain("a", "web")},
       [&] {
         platform->acquire_error.reset();
         platform->setup = ListenerErrorKind::ServiceOutdated;
       },
       {LocalDomainRuntimeState::RuntimeError, LocalDomainRuntimeDiagnostic::PlatformServiceOutdated, false}, {}},
      {"set-up required", {ready_domain("a", "web")}, [&] { platform->setup = LocalDomainSetupState::Required; },
       {LocalDomainRuntimeState::Idle, std::nullopt, false}, {}},
      {"adoption fails", {ready_domain("a", "web")},
       [&] {
         platform->setup = LocalDomainSetupState::NotRequired;
         fail_adoption = true;
       },
       {LocalDomainRuntimeState::RuntimeError, LocalDomainRuntimeDiagnostic::ListenerFailure, false},
       {"Local Domain listener setup failed: failed to make IPv6 listener nonblocking: test"}},
      {"listening", {ready_domain("a", "web")}, [&] { fail_adoption = false; },
       {LocalDomainRuntimeState::Listening, std::nullopt, true}, {}},
      {"listening again", {ready_domain("a", "web"), ready_domain("b", "web")}, [] {},
       {LocalDomainRuntimeState::Listening, std::nullopt, true}, {}},
      {"records gone", {}, [] {}, {LocalDomainRuntimeState::Idle, std::nullopt, false}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // Remembered so that "listening again" can show that a start with a live server leaves its
    // sockets alone, even though a record was added.
    const int acquisitions = platform->acquisitions;
    StateSeen seen{};
    std::uint16_t reported = 0;
    // The registry has to be filled before the start, because the start decides from its records.
    // State is copied out under the lock and judged outside the coroutine.
    run.run([&]() -> boost::asio::awaitable<void> {
      co_await registry->replace_all(c.records);
      co_await start_local_domain_proxy(proxy, registry);
      auto guard = co_await proxy.state->mutex.lock();
      seen = {proxy.state->value.runtime, proxy.state->value.diagnostic, proxy.state->value.server.has_value()};
      reported = proxy.state->value.port;
    });
    EXPECT_EQ(seen, c.expected);
    // The port is reported in every case, even when no server is running.
    EXPECT_EQ(reported, port);
    EXPECT_EQ(warnings.take(), c.warnings);
    if (std::string(c.name) == "listening again") EXPECT_EQ(platform->acquisitions, acquisitions);  // no restart
  }
  // The last case removed all records, and that start must have closed the listeners opened by the
  // earlier ones.
  EXPECT_EQ(listening_on(port), "");
}

TEST(LocalDomainProxyStart, ServerThatEndedByItselfIsReapedAndRestarted) {
  ProxyWarnings warnings;
  ProxyRun run({ready_domain("a", "web")});
  auto registry = std::make_shared<core::local_domain::LocalDomainRegistry>();
  LocalDomainProxy& proxy = run.proxy();
  // Stops the server that is already running, so that the next start acquires sockets again and
  // goes through the hook set below.
  run.run([&]() -> boost::asio::awaitable<void> { co_await shutdown_local_domain_proxy(proxy); });
  // The IPv6 socket handed to the server cannot accept: that server fails.
  proxy.adopt = [](AcquiredListeners acquired) -> std::variant<local_domain_listener::BoundListeners, std::string> {
    ::close(acquired.ipv6);
    // This socket is neither bound nor listening, so accepting on it fails at once, while the IPv4
    // socket remains usable. The start itself still goes through; the failure comes later from the
    // running server.
    acquired.ipv6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return local_domain_listener::adopt_listeners(std::move(acquired));
  };
  const std::vector<core::local_domain::LocalDomain> one{ready_domain("a", "web")};
  run.run([&]() -> boost::asio::awaitable<void> {
    co_await registry->replace_all(one);
    co_await start_local_domain_proxy(proxy, registry);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The failing hook was used by the start that has just finished, so the normal one can be put
  // back for the restart.
  proxy.adopt = local_domain_listener::adopt_listeners;
  // Reaped under the lock, as a status read does; the error stays.
  StateSeen seen{};
  // The server fails in its own time, so the state is polled until the server has been reaped, for
  // at most five seconds.
  while (std::chrono::steady_clock::now() < deadline) {
    run.run([&]() -> boost::asio::awaitable<void> {
      auto guard = co_await proxy.state->mutex.lock();
      co_await reap_finished_proxy(proxy.state->value);
      seen = {proxy.state->value.runtime, proxy.state->value.diagnostic, proxy.state->value.server.has_value()};
    });
    if (!seen.server) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Reaping removes the server but must keep the error visible, rather than falling back to idle.
  EXPECT_EQ(seen, (StateSeen{LocalDomainRuntimeState::RuntimeError, LocalDomainRuntimeDiagnostic::ListenerFailure, false}));
  const auto logged = warnings.take();
  // Exactly one warning is expected: the working IPv4 side must not log a failure when it ends
  // along with the other.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind("Local Domain IPv6 proxy server failed: ", 0), 0u) << logged[0];
  // An earlier error must not block a new start, which has to open both addresses again.
  run.run([&]() -> boost::asio::awaitable<void> { co_await start_local_domain_proxy(proxy, registry); });
  EXPECT_EQ(run.state().runtime, LocalDomainRuntimeState::Listening);
  EXPECT_EQ(listening_on(run.port()),
            "127.0.0.1:" + std::to_string(run.port()) + " [::1]:" + std::to_string(run.port()) + " ");
}

TEST(LocalDomainProxyStop, EndsOpenBridgesAndSlowRequestsInTime) {
  testing::TempDir dir;
  ProxyWarnings warnings;
  Backend echo("ws-echo");
  Backend slow("slow");
  ProxyRun run({ready_domain("ws", "ws"), ready_domain("slow", "slow")});
  run.inspector().set("ws", published_on(echo.port()));
  run.inspector().set("slow", published_on(slow.port()));
  const std::string port = std::to_string(run.port());
  // The client reads one message, creates the "ready" file to show that the bridge works, and then
  // blocks in a second read. It prints "ended" only when that read raises an exception, that is,
  // when the connection is ended under it.
  std::ofstream(dir / "ws.py") << "import websocket, time\n"
                                  "ws = websocket.create_connection('ws://127.0.0.1:" + port +
                                      "/', host='ws.tidewharf.localhost', timeout=10)\n"
                                      "print(ws.recv(), flush=True)\n"
                                      "open('" + (dir / "ready").string() + "', 'w').close()\n"
                                      "try:\n    ws.recv()\nexcept Exception:\n    print('ended', flush=True)\n";
  // Both clients block until their connection ends, so they run on threads of their own while this
  // one shuts the proxy down.
  auto socket_client = std::async(std::launch::async, [&] {
    return run_command("busybox timeout 10 /usr/bin/python3 " + (dir / "ws.py").string() + " 2>&1");
  });
  auto slow_request = std::async(std::launch::async, [&] {
    return run_command("curl -s --noproxy '*' -o /dev/null -w '%{http_code} %{size_download}' -H "
                       "'Host: slow.tidewharf.localhost' http://127.0.0.1:" + port + "/");
  });
  // Both exchanges are under way once the tracker holds their tasks.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Stopping any earlier could find no open exchange and prove nothing. The file shows that the
  // socket client got its first message, and the count of two covers the slow request as well.
  while (std::chrono::steady_clock::now() < deadline) {
    auto state = run.state();
    if (std::filesystem::exists(dir / "ready") && state.server && state.server->connections->size() >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto started = std::chrono::steady_clock::now();
  run.run([&]() -> boost::asio::awaitable<void> { co_await shutdown_local_domain_proxy(run.proxy()); });
  const auto took = std::chrono::steady_clock::now() - started;
  // Neither the idle bridge nor the slow backend may hold the shutdown up: it has to end them
  // rather than wait for them to finish.
  EXPECT_LT(took, std::chrono::milliseconds(1600));
  // A request cut short by the shutdown still gets a complete answer, the 261-byte 502 page,
  // instead of a dropped connection.
  EXPECT_EQ(slow_request.get(), "502 261");
  EXPECT_EQ(socket_client.get(), "hello\nended\n");
  EXPECT_EQ(run.state().runtime, LocalDomainRuntimeState::Idle);
  // Shutdown has to release the port before it returns, since the restart below binds it without
  // any waiting or retry.
  EXPECT_EQ(listening_on(run.port()), "");
  // An immediate restart binds the same port again.
  auto registry = std::make_shared<core::local_domain::LocalDomainRegistry>();
  const std::vector<core::local_domain::LocalDomain> socket_only{ready_domain("ws", "ws")};
  run.run([&]() -> boost::asio::awaitable<void> {
    co_await registry->replace_all(socket_only);
    co_await start_local_domain_proxy(run.proxy(), registry);
  });
  EXPECT_EQ(run.state().runtime, LocalDomainRuntimeState::Listening);
}

}  // namespace
}  // namespace tidewharf::gui::local_domain_proxy
