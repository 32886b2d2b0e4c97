#pragma once

// A daemon served in this process over the test engine, and the helpers of
// the tests that read its streams with the core daemon client.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/rpc/daemon_frame_stream.hpp"
#include "daemon/router_test_support.hpp"
#include "ipc_types/stream.hpp"
#include "testing/async.hpp"

namespace tidewharf::daemon::test_support {

using core::rpc::DaemonFrameStream;
using ipc::StreamFrameType;
using Clock = std::chrono::steady_clock;

template <class T>
using Frames = std::vector<ipc::StreamFrameEnvelope<T>>;

class DaemonStreams : public DaemonRouter {
 protected:
  // Reads a stream until its end, or until `stop_when` holds for a frame
  // (the client then goes away).
  template <class T>
  Frames<T> read_stream(const std::string& path, json body, std::function<bool(const ipc::StreamFrameEnvelope<T>&)> stop_when = {},
                        std::optional<std::string> host = "LOCALHOST") {
    const auto daemon = client();
    return ::tidewharf::testing::run_async([&]() -> asio::awaitable<Frames<T>> {
      auto stream = co_await core::rpc::open_daemon_stream<T>(daemon, path, body, host);
      Frames<T> frames;
      while (auto frame = co_await stream.next()) {
        frames.push_back(std::move(*frame));
        if (stop_when && stop_when(frames.back())) break;
      }
      co_return frames;
    }());
  }

  std::string start_container(const std::string& name, const std::string& cmd) {
    return ::tidewharf::testing::start_test_container(*engine_, name, cmd);
  }
  void remove_container(const std::string& id) { ::tidewharf::testing::remove_test_container(*engine_, id); }
};

template <class T>
void expect_numbered(const Frames<T>& frames) {
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].seq, i);
}

}  // namespace tidewharf::daemon::test_support
