#include "core/registry_http/transfer_threads.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "core/registry_http/streaming_get.hpp"
#include "testing/async.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/scripted_http_server.hpp"

namespace tidewharf::core::registry_http {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A peer that takes the connection and never answers: the transfer waits
// until it is stopped. The exit's stop ends it, its thread is joined, and
// its caller is told it was cancelled; transfers run again afterwards.
TEST(TransferThreads, TheExitsStopEndsAStalledTransferAndJoinsItsThread) {
  // None left from an earlier test.
  ASSERT_EQ(stop_transfer_threads(10s), 0u);
  const testing::LoopbackListener silent = testing::listen_on_loopback();
  asio::io_context io;
  std::exception_ptr failure;
  bool answered = false;
  StreamingGetRequest request{.url = "http://127.0.0.1:" + std::to_string(silent.port) + "/catalog.json"};
  asio::co_spawn(io, streaming_get_on_thread({}, std::move(request)),
                 [&](std::exception_ptr e, StreamingGetResult) {
                   failure = e;
                   answered = true;
                 });
  std::thread runner([&io] { io.run(); });
  for (int i = 0; i < 200 && transfer_threads_running() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(transfer_threads_running(), 1u);
  // Well inside the stall limits: only the stop ends it.
  std::this_thread::sleep_for(300ms);

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(stop_transfer_threads(10s), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  EXPECT_EQ(transfer_threads_running(), 0u);
  // The answer was posted before the thread ended; nothing holds the
  // runtime after it.
  runner.join();
  ::close(silent.fd);
  EXPECT_TRUE(answered);
  EXPECT_THROW(std::rethrow_exception(failure), TransferCancelled);

  testing::ScriptedHttpServer server(200, "application/json", "{}");
  const auto later = testing::run_async(
      streaming_get_on_thread({}, {.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/"}));
  EXPECT_EQ(later.status, 200u);
  EXPECT_EQ(stop_transfer_threads(10s), 0u);
}

}  // namespace
}  // namespace tidewharf::core::registry_http
