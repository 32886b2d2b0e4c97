// The daemon's stop while its calls wait on what never comes: an SSH host
// that does not answer, an engine that hangs, a pipe nobody opens or reads.
// The daemon ends within the stop's bound all the same, and the user's
// files are as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/relayed_engines_test_support.hpp"
#include "daemon/spawned_daemon_test_support.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/paths.hpp"
#include "testing/raw_connection.hpp"
#include "testing/seeded_tasks.hpp"
#include "testing/test_engine.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test_support::Daemon;
using test_support::eventually;

bool still_a_pipe(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// What is waiting in the pipe for its reader.
int pipe_bytes(int reader) {
  int n = 0;
  return ::ioctl(reader, FIONREAD, &n) == 0 ? n : -1;
}

// Whether a connection waits in the listener's queue, unaccepted.
bool has_queued_connection(int listener) {
  pollfd p{listener, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// SIGTERM while exports wait at once on everything that never comes, on
// every kind of connection: an SSH host whose connect hangs (its export
// into a pipe nobody reads, which is only opened once the host answers),
// an engine that hangs at the export (into a file the user had), and a
// pipe whose reader holds it without reading.
TEST(DaemonStop, EndsWithinItsBoundWhateverItsCallsWaitOn) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  TIDEWHARF_REQUIRE_SSHD(sshd);
  // The relays in a folder the SSH user reaches; the daemon keeps its own
  // data folder to itself.
  testing::TempDir relays("tw-stop-relay");
  testing::TempDir dir("tw-stop");
  test_support::RelayedEngines engines(engine, sshd, relays.path(), dir.path());
  testing::disable_seeded_tasks(dir.path());
  Daemon daemon(dir.path(), {{"TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS", "3600000"}, {"TIDEWHARF_DAEMON_DISABLE_SAMPLING", "1"}},
                dir / "stderr");
  const core::rpc::DaemonClient client = test_support::served_client(dir.path(), daemon);
  const std::string token = client.endpoint().token;
  auto add_host = [&](const json& params) { return test_support::create_host(client, params); };
  const std::vector<test_support::RelayedEngines::Kind> kinds = engines.kinds(add_host);

  // Accepts the connect (the system does) and never says a word.
  const testing::LoopbackListener silent = testing::listen_on_loopback();
  const auto pin = sshd.host_key("host_ed25519");
  const std::string silent_host = add_host({{"label", "silent"}, {"icon", "server"}, {"connectionType", "ssh"},
                                            {"address", "127.0.0.1"}, {"port", silent.port}, {"username", sshd.user},
                                            {"authType", "password"}, {"credential", sshd.password()},
                                            {"hostKeyAlgorithm", pin.first}, {"hostKeyFingerprint", pin.second}});
  std::vector<std::unique_ptr<testing::RawConnection>> calls;
  auto start_export = [&](const std::string& host, const std::string& image, const fs::path& target) {
    calls.push_back(std::make_unique<testing::RawConnection>(client.endpoint().port));
    calls.back()->send(test_support::export_image_request(token, host, image, target));
  };

  // Pipes whose readers hold them without reading: each export fills its
  // pipe and waits for room.
  std::vector<fs::path> unread;
  std::vector<int> readers;
  for (const auto& kind : kinds) {
    unread.push_back(dir / (std::string(kind.what) + "-unread.tar"));
    ASSERT_EQ(::mkfifo(unread.back().c_str(), 0600), 0);
    readers.push_back(::open(unread.back().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    start_export(kind.host, kind.image, unread.back());
  }
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    ASSERT_TRUE(eventually([&] { return pipe_bytes(readers[i]) >= 64 * 1024; }))
        << kinds[i].what << ": " << daemon.stderr_text();
  }
  // Engines that hang once asked for the archive, the user's file in place.
  const std::string own = "the user's own file\n";
  for (const auto& kind : kinds) {
    const fs::path target = dir / (std::string(kind.what) + "-own.tar");
    std::ofstream(target) << own;
    kind.relay->stall_at_request("/get HTTP/1.1");
    start_export(kind.host, kind.image, target);
    ASSERT_TRUE(eventually([&] { return kind.relay->stalled() && test_support::partial_files_beside(target) == 1; }))
        << kind.what << ": " << daemon.stderr_text();
  }
  // The host that never answers, its export into a pipe nobody reads.
  const fs::path never_opened = dir / "silent.tar";
  ASSERT_EQ(::mkfifo(never_opened.c_str(), 0600), 0);
  start_export(silent_host, testing::kTestImage, never_opened);
  ASSERT_TRUE(eventually([&] { return has_queued_connection(silent.fd); })) << daemon.stderr_text();

  daemon.signal(SIGTERM);
  const auto from = std::chrono::steady_clock::now();
  EXPECT_EQ(daemon.wait_exit(), 0) << daemon.stderr_text();
  // The stop's bound is 2 s; the SSH connect alone would take 30 s, and
  // every other wait for ever.
  EXPECT_LT(std::chrono::steady_clock::now() - from, 10s) << daemon.stderr_text();
  EXPECT_EQ(daemon.stderr_text().find("Sanitizer"), std::string::npos) << daemon.stderr_text();

  for (const auto& kind : kinds) {
    const fs::path target = dir / (std::string(kind.what) + "-own.tar");
    EXPECT_EQ(testing::read_file(target), own) << kind.what;
    EXPECT_EQ(test_support::partial_files_beside(target), 0u) << kind.what;
  }
  for (std::size_t i = 0; i < unread.size(); ++i) {
    EXPECT_TRUE(still_a_pipe(unread[i])) << unread[i];
    ::close(readers[i]);
  }
  EXPECT_TRUE(still_a_pipe(never_opened));
  const int fd = ::open(never_opened.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  char byte;
  EXPECT_EQ(::read(fd, &byte, 1), 0) << "something was written into the pipe nobody read";
  ::close(fd);
  // Nothing is left for the next start to clean up either.
  EXPECT_TRUE(!fs::exists(dir / "export-journal") || fs::is_empty(dir / "export-journal"))
      << "an export record outlived its export";
  ::close(silent.fd);
}

}  // namespace
}  // namespace tidewharf::daemon
