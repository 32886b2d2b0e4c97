#include "core/rpc/descriptor_budget.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tidewharf::core::rpc {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

// Leases are given back when released, dropped or replaced; one taken now
// needs the room and nobody waiting for it.
TEST(DescriptorBudget, LeasesTakeTheirCountAndGiveItBackWhenDropped) {
  auto budget = DescriptorBudget::make(5, 2);
  EXPECT_EQ(budget->size(), 5u);
  EXPECT_EQ(budget->per_connection(), 2u);
  DescriptorLease first = budget->try_reserve(2);
  DescriptorLease second = budget->try_reserve(2);
  EXPECT_EQ(first.count(), 2u);
  EXPECT_EQ(budget->in_use(), 4u);
  EXPECT_FALSE(budget->try_reserve(2));
  {
    DescriptorLease moved = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(budget->in_use(), 4u);
  }
  EXPECT_EQ(budget->in_use(), 2u);
  second = budget->try_reserve(1);
  EXPECT_EQ(budget->in_use(), 1u);
  second.release();
  second.release();
  EXPECT_EQ(budget->in_use(), 0u);
  // A wish larger than the whole budget takes the whole budget.
  DescriptorLease all = budget->try_reserve(9);
  EXPECT_EQ(all.count(), 5u);
  EXPECT_EQ(DescriptorBudget::make(3, 7)->per_connection(), 3u);
  EXPECT_EQ(DescriptorBudget::make(0, 0)->size(), 1u);
}

// Waits sleep until room comes and are served in the order they began: a
// wait for more than is free holds back the smaller ones behind it, and a
// lease taken at once never passes a wait.
TEST(DescriptorBudget, WaitsAreServedInTheirOrderOnceRoomComes) {
  asio::io_context io;
  auto budget = DescriptorBudget::make(4);
  DescriptorLease held = budget->try_reserve(4);
  std::vector<std::string> served;
  std::vector<DescriptorLease> kept;
  auto wait = [&](std::string name, std::size_t count) -> asio::awaitable<void> {
    DescriptorLease lease = co_await budget->reserve(count);
    served.push_back(name + ":" + std::to_string(lease.count()));
    kept.push_back(std::move(lease));
  };
  asio::co_spawn(io, wait("big", 3), asio::detached);
  asio::co_spawn(io, wait("small", 1), asio::detached);
  io.run_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(served.empty());

  // Taken at once only with nobody waiting ahead: the two waits are.
  EXPECT_FALSE(budget->try_reserve(1));
  held.release();
  io.restart();
  io.run_for(std::chrono::milliseconds(50));
  EXPECT_EQ(served, (std::vector<std::string>{"big:3", "small:1"}));
  EXPECT_FALSE(held);
  EXPECT_EQ(budget->in_use(), 4u);

  // The big one's room does not fit a second big one while the small one
  // holds its part; the small one behind it waits its turn.
  asio::co_spawn(io, wait("big again", 3), asio::detached);
  asio::co_spawn(io, wait("small again", 1), asio::detached);
  io.restart();
  io.run_for(std::chrono::milliseconds(50));
  EXPECT_EQ(served.size(), 2u);
  kept[0].release();  // 3 back: the big one again fits, not yet the small one
  EXPECT_FALSE(budget->try_reserve(1));
  io.restart();
  io.run_for(std::chrono::milliseconds(50));
  ASSERT_EQ(served.size(), 3u);
  EXPECT_EQ(served[2], "big again:3");
  kept[1].release();
  io.restart();
  io.run_for(std::chrono::milliseconds(50));
  ASSERT_EQ(served.size(), 4u);
  EXPECT_EQ(served[3], "small again:1");
}

// A wait that loses a race answers an empty lease and takes nothing; those
// it held back behind it are served.
TEST(DescriptorBudget, ACancelledWaitTakesNothingAndLetsTheNextOnesThrough) {
  asio::io_context io;
  auto budget = DescriptorBudget::make(2);
  DescriptorLease held = budget->try_reserve(1);
  std::optional<bool> big_got;
  std::optional<std::size_t> small_got;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer give_up(io, std::chrono::milliseconds(100));
        auto raced = co_await (budget->reserve(2) || give_up.async_wait(asio::as_tuple(asio::use_awaitable)));
        big_got = raced.index() == 0;
      },
      asio::detached);
  std::vector<DescriptorLease> kept;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        DescriptorLease lease = co_await budget->reserve(1);
        small_got = lease.count();
        kept.push_back(std::move(lease));
      },
      asio::detached);
  io.run_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(small_got);
  io.restart();
  io.run_for(std::chrono::milliseconds(300));
  EXPECT_EQ(big_got, false);
  EXPECT_EQ(small_got, 1u);
  EXPECT_EQ(budget->in_use(), 2u);
  held.release();
  kept.clear();
  EXPECT_EQ(budget->in_use(), 0u);
}

}  // namespace
}  // namespace tidewharf::core::rpc
