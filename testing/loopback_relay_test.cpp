#include "testing/loopback_relay.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testing/raw_connection.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::testing {
namespace {

constexpr auto kBound = std::chrono::seconds(10);  // "does not hang"
const std::string kPing = "GET /_ping HTTP/1.1\r\nHost: docker\r\n\r\n";

// A ping on `connection`: whether its whole answer came, a 200.
bool pinged(RawConnection& connection) {
  connection.send(kPing);
  const std::string answer = connection.read(kBound, RawConnection::whole_answer);
  return answer.starts_with("HTTP/1.1 200 ") && RawConnection::whole_answer(answer);
}

// Tests lean on a stall's end to close what it held, as an engine's restart
// would: an idle kept connection too, however short the stall was and
// whether or not the connection's thread looked while it lasted.
TEST(LoopbackRelay, TheEndOfAStallClosesEveryConnectionOpenWhileItLasted) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  LoopbackRelay relay(engine.socket_path);
  RawConnection kept(relay.port());
  ASSERT_TRUE(pinged(kept));
  relay.set_stalled(true);
  relay.set_stalled(false);
  EXPECT_EQ(kept.read(kBound), "");
  EXPECT_TRUE(kept.closed());
  RawConnection next(relay.port());
  EXPECT_TRUE(pinged(next));
}

// A stall armed for a request is known to hold it only once stalled() says
// so; ended before the request came, it is gone and catches no later one.
TEST(LoopbackRelay, AStallAtARequestHoldsItUntilTheEndAndNoLaterOne) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  LoopbackRelay relay(engine.socket_path);
  relay.stall_at_request("/_ping");
  EXPECT_FALSE(relay.stalled());
  {
    RawConnection held(relay.port());
    held.send(kPing);
    ASSERT_TRUE(relay.wait_stalled(kBound));
    relay.set_stalled(false);
    EXPECT_EQ(held.read(kBound), "");
    EXPECT_TRUE(held.closed());
  }
  relay.stall_at_request("/_ping");
  relay.set_stalled(false);
  RawConnection later(relay.port());
  EXPECT_TRUE(pinged(later));
  EXPECT_FALSE(relay.stalled());
}

}  // namespace
}  // namespace tidewharf::testing
