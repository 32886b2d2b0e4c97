/*
 * Runs both join functions on an io_context with requests driven by timers, and checks that
 * outcomes land under the right names whatever order they finish in. Each request adds its name to
 * a shared `finished` list, which needs no lock because one thread runs the context.
 */
#include "core/k8s/join.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace tidewharf::core::k8s {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A request that answers `name` after `delay`, noting when it finished, or
// fails with `name` when `fails`.
Query request(std::string name, std::chrono::milliseconds delay, std::vector<std::string>& finished,
              bool fails = false) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
  // Noted before the throw, so a failing request also shows up in the list.
  finished.push_back(name);
  if (fails) throw std::runtime_error(name + " failed");
  co_return nlohmann::json(name);
}

template <class T>
T run(asio::io_context& io, asio::awaitable<T> task) {
  // The spawned task makes no progress until io.run(), which returns once no work is left. The
  // future is ready by then, and get() rethrows whatever the task threw.
  auto result = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  return result.get();
}

// The pod needs 30 ms and the events 1 ms, so the events request ends first and fails, yet the
// pod's answer is still delivered and each outcome sits under its own name.
TEST(JoinQueries, PodDescribeKeepsBothResultsInOrderWhateverFinishesFirst) {
  asio::io_context io;
  std::vector<std::string> finished;
  auto results = run(io, join_pod_describe_queries(request("pod", 30ms, finished),
                                                   request("events", 1ms, finished, true)));
  EXPECT_EQ(finished, (std::vector<std::string>{"events", "pod"}));
  ASSERT_TRUE(results.pod.ok());
  EXPECT_EQ(results.pod.get(), "pod");
  EXPECT_FALSE(results.events.ok());
  EXPECT_THROW(results.events.get(), std::runtime_error);
}

TEST(JoinQueries, OverviewRunsTheSevenTogetherAndNoFailureStopsTheRest) {
  asio::io_context io;
  std::vector<std::string> finished;
  // The nodes request only ends early when the metrics request, the last
  // one given, has run and woken it: run one after another, nodes would
  // finish first, after its long wait.
  asio::steady_timer release(io, 10s);
  // The coroutine reaches its captures through the lambda object, so the lambda is a named local
  // that outlives run().
  auto nodes = [&]() -> Query {
    boost::system::error_code ignored_cancel;
    // A cancelled wait reports an error; redirecting it into a variable keeps it from throwing, so
    // the lines below still run.
    co_await release.async_wait(asio::redirect_error(asio::use_awaitable, ignored_cancel));
    finished.push_back("nodes");
    throw std::runtime_error("nodes failed");
  };
  auto metrics = [&]() -> Query {
    // Cancelling ends only waits that are already pending, so this counts on the nodes request
    // having reached its wait first.
    release.cancel();
    finished.push_back("metrics");
    throw std::runtime_error("metrics failed");
    // Never reached, but the keyword makes this lambda a coroutine. Without it the body would run
    // and throw while the arguments are still being built.
    co_return nlohmann::json();
  };
  auto r = run(io, join_overview_queries({nodes(), request("pods", 0ms, finished),
                                          request("deployments", 0ms, finished),
                                          request("services", 0ms, finished, true),
                                          request("namespaces", 0ms, finished), request("events", 0ms, finished),
                                          metrics()}));
  // All seven noted their names, although nodes, services and metrics fail.
  ASSERT_EQ(finished.size(), 7u);
  auto at = [&](const char* name) { return std::find(finished.begin(), finished.end(), name) - finished.begin(); };
  EXPECT_LT(at("metrics"), at("nodes"));
  EXPECT_FALSE(r.nodes.ok());
  EXPECT_EQ(r.pods.get(), "pods");
  EXPECT_EQ(r.deployments.get(), "deployments");
  EXPECT_FALSE(r.services.ok());
  EXPECT_EQ(r.namespaces.get(), "namespaces");
  EXPECT_EQ(r.events.get(), "events");
  EXPECT_FALSE(r.node_metrics.ok());
}

}  // namespace
}  // namespace tidewharf::core::k8s
