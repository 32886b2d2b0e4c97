/*
 * Captures the shared logger's output in a string while one failing and one successful task run on
 * a local io_context.
 */
#include "core/async/spawn.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <boost/asio/io_context.hpp>

#include <sstream>
#include <stdexcept>

#include "platform/logging.hpp"

namespace tidewharf::core::async {
namespace {

TEST(SpawnLogged, AnEscapingExceptionIsLoggedWithTheTaskName) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  auto log = platform::module_logger("core.async");
  log->sinks().push_back(sink);
  boost::asio::io_context io;
  spawn_logged(io.get_executor(), []() -> boost::asio::awaitable<void> {
    throw std::runtime_error("engine went away");
    // Never reached, but it makes the lambda a coroutine, so the throw waits for io.run().
    co_return;
  }(), "event pump");
  spawn_logged(io.get_executor(), []() -> boost::asio::awaitable<void> { co_return; }(), "quiet task");
  io.run();
  log->flush();
  // The sink writes to the local stream, so it leaves the logger before that stream is destroyed.
  log->sinks().pop_back();
  EXPECT_NE(out.str().find("background task event pump failed: engine went away"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("quiet task"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace tidewharf::core::async
