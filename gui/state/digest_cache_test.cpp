/*
 * Checks the key format and the one-hour lifetime of cached digests. Time is not waited for: the
 * lookup takes the current instant as an argument, so the test passes instants computed from the
 * stored one.
 */
#include "gui/state/digest_cache.hpp"

#include <gtest/gtest.h>

#include "testing/async.hpp"

namespace tidewharf::gui::state {
namespace {

using namespace std::chrono_literals;
using testing::run_async;

TEST(DigestCache, Keys) {
  struct Case {
    std::string id, key;
  } cases[] = {
      {"sha256:0123456789abcdef", "LOCALHOST:tcp://h:1:nginx:latest:0123456789ab"},
      {"0123456789abcdef", "LOCALHOST:tcp://h:1:nginx:latest:0123456789ab"},
      {"sha256:0123456789ab", "LOCALHOST:tcp://h:1:nginx:latest:0123456789ab"},
      {"sha256:short", "LOCALHOST:tcp://h:1:nginx:latest:sha256:short"},
      {"x-sha256:sha256:0123456789abXYZ", "LOCALHOST:tcp://h:1:nginx:latest:0123456789ab"},
      // The 13th byte continues a character: no cut inside it.
      {"sha256:0123456789a\xC3\xA9zz", "LOCALHOST:tcp://h:1:nginx:latest:sha256:0123456789a\xC3\xA9zz"},
  };
  // Covers a cut at 12 bytes, an id of exactly 12, one too short to cut, which keeps its prefix,
  // and a doubled prefix, where the last one counts.
  for (const auto& c : cases) EXPECT_EQ(digest_cache_key("LOCALHOST:tcp://h:1", "nginx:latest", c.id), c.key) << c.id;
}

TEST(DigestCache, FreshForAnHourThenStaleUntilClearedOrOverwritten) {
  AppState state = new_app_state();
  run_async(store_digest_cache(state, "k", "sha256:aa", true));
  // Taken from the entry itself, so the ages below are exact however long the store took.
  const auto stored = state.digest_cache->value.at("k").stored_at;
  // One millisecond short of the limit still counts as fresh.
  auto fresh = run_async(lookup_digest_cache(state, "k", stored + 3599s + 999ms));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->remote_digest, "sha256:aa");
  EXPECT_TRUE(fresh->upgradable);
  EXPECT_FALSE(run_async(lookup_digest_cache(state, "k", stored + 3600s)));
  EXPECT_TRUE(state.digest_cache->value.contains("k")) << "a stale entry stays";
  EXPECT_FALSE(run_async(lookup_digest_cache(state, "other")));
  run_async(store_digest_cache(state, "k", "sha256:bb", false));
  // Uses the default instant, the real clock; the overwrite has renewed the entry's time as well
  // as its digest.
  EXPECT_EQ(run_async(lookup_digest_cache(state, "k"))->remote_digest, "sha256:bb");
  EXPECT_EQ(run_async(clear_digest_cache(state)), nullptr);
  EXPECT_TRUE(state.digest_cache->value.empty());
}

}  // namespace
}  // namespace tidewharf::gui::state
