// Streams of a daemon served in this process that outlive one request: the
// image pull registry, the daemon's activity, the first heartbeat.
#include "daemon/stream_endpoint.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/this_coro.hpp>
#include <chrono>

#include "core/backend_host/lifecycle.hpp"
#include "core/rpc/daemon_frame_stream.hpp"
#include "daemon/backend_context.hpp"
#include "daemon/stream_test_support.hpp"
#include "ipc_types/container_stream.hpp"
#include "ipc_types/image_build.hpp"
#include "ipc_types/image_progress.hpp"
#include "ipc_types/system.hpp"
#include "json/writer.hpp"
#include "testing/async.hpp"
#include "testing/local_registry.hpp"

namespace tidewharf::daemon {
namespace {

using namespace test_support;

// A round trip: the test image is tagged under the registry's name, pushed, untagged locally and
// pulled back. The untagging between push and pull matters, since otherwise the closing lookup
// would find the local tag even if the pull had brought nothing.
TEST_F(DaemonStreams, PushesAndPullsThroughALoopbackRegistry) {
  if (!::tidewharf::testing::LocalRegistry::installed()) GTEST_SKIP() << "docker-registry is not installed";
  ::tidewharf::testing::TempDir dir("tw-dreg");
  ::tidewharf::testing::LocalRegistry registry(dir);
  ASSERT_TRUE(registry.ready()) << ::tidewharf::testing::read_file(dir / "registry.log");
  // The process id keeps the names of test runs that share one engine apart.
  const std::string repo = registry.host() + "/tw/streams-" + std::to_string(::getpid());
  ASSERT_EQ(::tidewharf::testing::engine_request(*engine_, "POST",
                                                 std::string("/images/") + ::tidewharf::testing::kTestImage +
                                                     "/tag?repo=" + repo + "&tag=1")
                .status,
            201);

  const auto pushed = read_stream<ipc::PushImageProgress>("/v1/image/push:stream", {{"image", repo}, {"tag", "1"}});
  // back() on an empty vector is undefined, so an empty read has to end the test here.
  ASSERT_FALSE(pushed.empty());
  EXPECT_EQ(pushed.back().kind.type(), StreamFrameType::End);
  ::tidewharf::testing::engine_request(*engine_, "DELETE", "/images/" + repo + ":1");

  const auto pulled = read_stream<ipc::PullImageProgress>(
      "/v1/image/pull:stream", {{"image", repo}, {"options", {{"tag", "1"}}}, {"taskId", "round-trip"}});
  ASSERT_FALSE(pulled.empty());
  EXPECT_EQ(pulled.back().kind.type(), StreamFrameType::End);
  expect_numbered(pulled);
  // Checked without waiting: once the client has read the end frame, the task id must already be
  // out of the pull registry.
  EXPECT_FALSE(shared_->pull_registry->contains("round-trip"));
  EXPECT_EQ(::tidewharf::testing::engine_request(*engine_, "GET", "/images/" + repo + ":1/json").status, 200);
  ::tidewharf::testing::engine_request(*engine_, "DELETE", "/images/" + repo + ":1");
}

// A registry that takes connections and never answers: a pull from it
// stalls.
class SilentRegistry {
 public:
  // Binds port 0 on loopback, so the kernel picks a free port, and getsockname then reads it back.
  // Nothing calls accept: the kernel completes connections into the listen backlog, so a client
  // connects and then waits for an answer that never comes.
  SilentRegistry() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 64), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentRegistry() { ::close(fd_); }
  std::string image() const { return "127.0.0.1:" + std::to_string(port_) + "/tw/stalled:1"; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Both pulls carry the task id "stalled", so the second takes over the entry while the first is
// still open. The entry must outlive the first client's leaving and go with the second's.
TEST_F(DaemonStreams, AClientThatLeavesAPullTakesOnlyItsOwnRegistryEntry) {
  // Declared before the streams so that it is destroyed after them; closing the socket earlier
  // could end the stalled pulls.
  SilentRegistry silent;
  const json body = {{"image", silent.image()}, {"taskId", "stalled"}};
  OpenStream<ipc::PullImageProgress> first(client(), "/v1/image/pull:stream", body);
  ASSERT_TRUE(first.opened());
  EXPECT_TRUE(shared_->pull_registry->contains("stalled"));
  OpenStream<ipc::PullImageProgress> second(client(), "/v1/image/pull:stream", body);
  ASSERT_TRUE(second.opened());
  first.leave();
  // The first pull's body is gone; the newer pull under the same id keeps
  // its entry.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The entry should still be there, so polling would succeed at once and prove nothing; hence the
  // fixed 300 ms pause before this check.
  EXPECT_TRUE(shared_->pull_registry->contains("stalled"));
  second.leave();
  EXPECT_TRUE(wait_until([&] { return !shared_->pull_registry->contains("stalled"); }));
}

TEST_F(DaemonStreams, AnOpenStreamIsActivityUntilItsClientLeaves) {
  auto lifecycle = core::backend_host::new_daemon_lifecycle(std::chrono::seconds(60));
  // The handle is not bound to this test's scope, so it is installed before the first stream opens
  // and cleared at the end.
  core::backend_host::install_lifecycle_handle(lifecycle);
  // The container prints nothing and outlasts the checks, so neither output nor its exit ends the
  // streams.
  const std::string id = start_container(unique("quiet"), "sleep 60");
  {
    OpenStream<ipc::LogLine> quiet(client(), "/v1/container/logs:stream", {{"containerId", id}});
    ASSERT_TRUE(quiet.opened());
    EXPECT_EQ(lifecycle->active_count(), 1u);
    quiet.leave();
    // Noticed from the socket, long before the stream's first heartbeat.
    EXPECT_TRUE(wait_until([&] { return lifecycle->active_count() == 0; }));
  }
  // The graceful stop ends a stream that is still open.
  OpenStream<ipc::LogLine> held(client(), "/v1/container/logs:stream", {{"containerId", id}});
  ASSERT_TRUE(held.opened());
  const auto stopping = Clock::now();
  EXPECT_TRUE(stop_server());
  EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(5));
  held.leave();
  EXPECT_TRUE(wait_until([&] { return lifecycle->active_count() == 0; }));
  core::backend_host::clear_lifecycle_handle();
  remove_container(id);
}

TEST_F(DaemonStreams, AQuietStreamBeginsWithAHeartbeat) {
  const std::string id = start_container(unique("beat"), "sleep 60");
  // Taken before the request, so the measured wait includes opening the stream.
  const auto started = Clock::now();
  const auto frames = read_stream<ipc::LogLine>("/v1/container/logs:stream", {{"containerId", id}, {"tail", "0"}},
                                                [](const auto&) { return true; });
  const auto waited = Clock::now() - started;
  // Removed before the assertions, because a failed ASSERT returns from the test and would leave
  // the container running.
  remove_container(id);
  // The predicate accepts the first frame, so exactly one is read.
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(::tidewharf::json::to_text(frames[0]), R"({"seq":0,"type":"heartbeat"})");
  EXPECT_GE(waited, std::chrono::seconds(14));
}

}  // namespace
}  // namespace tidewharf::daemon
