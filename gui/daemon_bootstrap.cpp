/*
 * Finds a running daemon or starts one, and hands back a client only after a ping was answered.
 * bootstrap_daemon probes the discovery file first, then locates and spawns the executable, then
 * repeats the same probe until it succeeds or the time is up. The discovery file is the only link
 * between the two processes here: port, token and pid are all read from it.
 */
#include "gui/daemon_bootstrap.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "json/record.hpp"
#include "platform/process.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::gui {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using core::rpc::DaemonClient;
using ClientHandle = std::shared_ptr<const DaemonClient>;

ipc::IpcDiscovery load_ipc_discovery(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::system_error(EIO, std::generic_category(), "cannot read " + path.string());
  return json::read_text<ipc::IpcDiscovery>(bytes);
}

namespace {

// Suspends only the calling coroutine; its executor's thread goes on with other work.
asio::awaitable<void> pause(std::chrono::milliseconds span) {
  asio::steady_timer timer(co_await asio::this_coro::executor, span);
  co_await timer.async_wait(asio::use_awaitable);
}

// Whether the daemon answered its ping within the limit.
asio::awaitable<bool> answers(const DaemonClient& client) {
  using namespace asio::experimental::awaitable_operators;
  // The error becomes false instead of leaving the coroutine, because the || below waits for the
  // first operand that succeeds: an exception would not end the wait, and a refused connection
  // would cost the full 250 ms.
  auto ping = [&]() -> asio::awaitable<bool> {
    try {
      co_await core::rpc::ping_daemon_endpoint(client);
      co_return true;
    } catch (const core::rpc::DaemonClientError&) {
      co_return false;
    }
  };
  auto outcome = co_await (ping() || pause(kDaemonPingLimit));
  // Index 0 means the ping finished before the timer, which a failed ping does too, so its value
  // counts as well.
  co_return outcome.index() == 0 && std::get<0>(outcome);
}

}  // namespace

asio::awaitable<ClientHandle> probe_daemon(const fs::path& discovery_path) {
  std::optional<ipc::IpcDiscovery> discovery;
  try {
    discovery = load_ipc_discovery(discovery_path);
  } catch (const std::exception&) {
    // Missing, unreadable or not a record: no daemon to talk to.
    co_return nullptr;
  }
  ClientHandle client = core::rpc::build_daemon_http_client(
      {.port = discovery->port, .token = std::move(discovery->token), .pid = discovery->pid});
  if (!co_await answers(*client)) co_return nullptr;
  co_return client;
}

fs::path locate_daemon_executable(const shell::AppHandle& app) {
  // A value that is not valid UTF-8 is passed over as if unset. A path to a missing program is
  // returned all the same, and the failure shows up later as Kind::Spawn.
  if (const char* value = std::getenv("TIDEWHARF_DAEMON_BIN"); value != nullptr && platform::valid_utf8(value)) {
    return fs::path(value);
  }
  std::optional<fs::path> resources;
  try {
    resources = app.resource_dir();
  } catch (const shell::ShellPathError&) {
    // A shell without a resource folder leaves the program's own folder.
  }
  // With an error code, exists() does not throw; a folder that cannot be examined counts as having
  // no daemon and the search goes on.
  std::error_code ec;
  if (resources) {
    fs::path bundled = *resources / kBundledDaemon;
    if (fs::exists(bundled, ec)) return bundled;
  }
  if (auto own = platform::own_executable_path()) {
    fs::path beside = own->parent_path() / "tidewharf-daemon";
    if (fs::exists(beside, ec)) return beside;
  }
  throw DaemonBootstrapError(DaemonBootstrapError::Kind::ExecutableNotFound,
                             std::string("daemon binary not found in resources: ") + kBundledDaemon);
}

asio::awaitable<ClientHandle> bootstrap_daemon(const shell::AppHandle& app, const fs::path& data_dir) {
  const fs::path discovery = data_dir / kDaemonDiscoveryFile;
  if (ClientHandle client = co_await probe_daemon(discovery)) co_return client;
  const fs::path executable = locate_daemon_executable(app);
  try {
    (void)platform::spawn_daemon_detached(executable, data_dir);
  } catch (const std::system_error& e) {
    throw DaemonBootstrapError(DaemonBootstrapError::Kind::Spawn,
                               std::string("daemon spawn failed: ") + e.code().message());
  }
  // The limit is checked only before a probe, so the last round can run past it by a ping limit
  // and a pause, to about 5300 ms.
  const auto deadline = std::chrono::steady_clock::now() + kDaemonReadyLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Until the new daemon has written its file, the probe finds none or an old one and gives
    // null, which just means another round.
    if (ClientHandle client = co_await probe_daemon(discovery)) co_return client;
    co_await pause(kDaemonProbePause);
  }
  throw DaemonBootstrapError(DaemonBootstrapError::Kind::NotReady,
                             "daemon did not become ready within " + std::to_string(kDaemonReadyLimit.count()) +
                                 "ms");
}

}  // namespace tidewharf::gui
