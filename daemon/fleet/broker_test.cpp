#include "daemon/fleet/broker.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <vector>

namespace tidewharf::daemon::fleet {
namespace {

namespace asio = boost::asio;

// An observation spawned on the test's loop: it takes the guard and holds
// it until told to let go (or until cancelled).
struct Observer {
  std::optional<ObservationGuard> guard;
  bool done = false;
};

asio::awaitable<void> observe_into(const ObservationBroker& broker, std::string host, Observer& out) {
  out.guard.emplace(co_await broker.observe_host(std::move(host)));
  out.done = true;
}

// Runs what is ready; a loop that ran out of work once needs a restart.
void pump(asio::io_context& io) {
  io.restart();
  io.poll();
}

TEST(ObservationBroker, ZeroPermitsMeansOne) {
  EXPECT_EQ(ObservationBroker(0).free_permits(), 1u);
  EXPECT_EQ(ObservationBroker().free_permits(), 5u);
}

TEST(ObservationBroker, OneObservationPerHost) {
  asio::io_context io;
  ObservationBroker broker;
  Observer first, second;
  asio::co_spawn(io, observe_into(broker, "h", first), asio::detached);
  pump(io);
  ASSERT_TRUE(first.done);
  asio::co_spawn(io, observe_into(broker, "h", second), asio::detached);
  pump(io);
  EXPECT_FALSE(second.done);
  EXPECT_FALSE(broker.try_observe_host("h"));
  EXPECT_EQ(broker.free_permits(), 4u);  // the waiting second holds no daemon permit

  first.guard.reset();
  pump(io);
  ASSERT_TRUE(second.done);
  EXPECT_TRUE(second.guard->holds_host_lock() && second.guard->holds_daemon_permit());
  second.guard.reset();
  EXPECT_FALSE(broker.has_host_entry("h"));
  EXPECT_EQ(broker.free_permits(), 5u);
}

TEST(ObservationBroker, SixthHostHoldsItsLockButNoPermit) {
  asio::io_context io;
  ObservationBroker broker;
  std::vector<Observer> observers(6);
  for (int i = 0; i < 6; ++i) asio::co_spawn(io, observe_into(broker, "h" + std::to_string(i), observers[i]), asio::detached);
  pump(io);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(observers[i].done) << i;
  EXPECT_FALSE(observers[5].done);
  EXPECT_EQ(broker.free_permits(), 0u);
  EXPECT_EQ(broker.broker_host_lock("h5")->available(), 0u);

  // A free host finds no permit: busy, and nothing is left behind.
  EXPECT_FALSE(broker.try_observe_host("free"));
  EXPECT_FALSE(broker.has_host_entry("free"));

  observers[2].guard.reset();
  pump(io);
  EXPECT_TRUE(observers[5].done);
  EXPECT_FALSE(broker.has_host_entry("h2"));
}

TEST(ObservationBroker, AbandonedObservationsReleaseEverything) {
  asio::io_context io;
  ObservationBroker broker(1);
  auto blocker = broker.try_observe_host("other");
  ASSERT_TRUE(blocker);

  // Cancelled while it waits for the daemon permit, holding its host lock.
  asio::cancellation_signal waiting;
  Observer w;
  asio::co_spawn(io, observe_into(broker, "h", w), asio::bind_cancellation_slot(waiting.slot(), asio::detached));
  pump(io);
  EXPECT_EQ(broker.broker_host_lock("h")->available(), 0u);
  waiting.emit(asio::cancellation_type::terminal);
  pump(io);
  EXPECT_FALSE(w.done);
  EXPECT_FALSE(broker.has_host_entry("h"));
  blocker.reset();
  EXPECT_EQ(broker.free_permits(), 1u);

  // Cancelled while it works with the guard: the guard goes with the task.
  asio::cancellation_signal working;
  auto work = [&]() -> asio::awaitable<void> {
    ObservationGuard guard = co_await broker.observe_host("h");
    asio::steady_timer forever(io, std::chrono::hours(1));
    co_await forever.async_wait(asio::use_awaitable);
  };
  asio::co_spawn(io, work(), asio::bind_cancellation_slot(working.slot(), asio::detached));
  pump(io);
  EXPECT_EQ(broker.free_permits(), 0u);
  working.emit(asio::cancellation_type::terminal);
  pump(io);
  EXPECT_EQ(broker.free_permits(), 1u);
  EXPECT_FALSE(broker.has_host_entry("h"));
}

TEST(ObservationBroker, ClosedPermitsAreNotALimit) {
  asio::io_context io;
  ObservationBroker broker(1);
  broker.daemon_permits().close();
  Observer a, b;
  asio::co_spawn(io, observe_into(broker, "a", a), asio::detached);
  asio::co_spawn(io, observe_into(broker, "b", b), asio::detached);
  pump(io);
  ASSERT_TRUE(a.done && b.done);
  EXPECT_FALSE(a.guard->holds_daemon_permit());
  EXPECT_TRUE(a.guard->holds_host_lock());
}

}  // namespace
}  // namespace tidewharf::daemon::fleet
