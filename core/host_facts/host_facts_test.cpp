/*
 * Checks the registry's rules on fresh local instances: serials guard stores, reset inserts absent
 * names, and the name touched longest ago is evicted first. The last test goes through the handle
 * and free functions, which share the process-wide registry.
 */
#include "core/host_facts/host_facts.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::host_facts {
namespace {

TEST(HostFacts, StoreNeedsTheCurrentSerial) {
  HostFactsRegistry facts;
  const auto serial = facts.acquire("h");
  EXPECT_EQ(facts.acquire("h"), serial);
  EXPECT_TRUE(facts.store("h", RuntimeKind::Docker, 1024, serial));
  EXPECT_EQ(facts.load("h", RuntimeKind::Docker), 1024u);
  EXPECT_EQ(facts.load("h", RuntimeKind::Podman), std::nullopt);
  EXPECT_EQ(facts.load("other", RuntimeKind::Docker), std::nullopt);

  // A request begun before the reset cannot write into the new generation.
  facts.reset("h");
  EXPECT_FALSE(facts.store("h", RuntimeKind::Docker, 2048, serial));
  EXPECT_EQ(facts.load("h", RuntimeKind::Docker), std::nullopt);
  EXPECT_FALSE(facts.store("absent", RuntimeKind::Docker, 1, serial));
}

TEST(HostFacts, ResetOfANewNameInsertsIt) {
  HostFactsRegistry facts;
  const auto serial = facts.reset("new");
  EXPECT_EQ(facts.acquire("new"), serial);
}

TEST(HostFacts, TheLeastRecentlyTouchedNameIsEvictedPastTheLimit) {
  HostFactsRegistry facts;
  const auto first = facts.acquire("host-0");
  const auto second = facts.acquire("host-1");
  // Fills the registry to exactly 64 names, host-0 to host-63, so nothing has been evicted yet.
  for (std::size_t i = 2; i < kMaxHostFactNames; ++i) facts.acquire("host-" + std::to_string(i));
  ASSERT_TRUE(facts.store("host-1", RuntimeKind::Docker, 7, second));
  // There is no fact to find for host-0; the call is made only to refresh its stamp.
  facts.load("host-0", RuntimeKind::Docker);
  // The 65th name pushes out host-2: host-0 and host-1 were touched since.
  facts.acquire("host-64");
  EXPECT_EQ(facts.acquire("host-0"), first);
  EXPECT_EQ(facts.load("host-1", RuntimeKind::Docker), 7u);
  const auto again = facts.acquire("host-2");
  EXPECT_GT(again, first);
  // Serials 0 to 64 went to host-0 to host-64, so the returning host-2 gets 65, which is
  // kMaxHostFactNames + 1.
  EXPECT_GE(again, kMaxHostFactNames + 1);
}

TEST(HostFacts, HandleUsesTheProcessRegistry) {
  // The process-wide registry outlives this test, so the name should stay distinct from those of
  // other tests using it.
  const HostFactHandle handle{"handle-host", RuntimeKind::Podman};
  const auto serial = acquire_host_facts(handle.name);
  EXPECT_TRUE(handle.store(99, serial));
  EXPECT_EQ(handle.load(), 99u);
  reset_host_facts(handle.name);
  EXPECT_EQ(handle.load(), std::nullopt);
}

}  // namespace
}  // namespace tidewharf::core::host_facts
