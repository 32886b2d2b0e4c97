#include "core/streaming/cancel_signal.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "testing/async.hpp"

namespace tidewharf::core::streaming {
namespace {

TEST(CancelSignal, AWatcherTellsAFiredSignalFromADroppedOne) {
  boost::asio::io_context io;
  enum class End { Fire, Destroy, Drop };
  for (End end : {End::Fire, End::Destroy, End::Drop}) {
    CancelSignal signal = make_cancel_signal(io.get_executor());
    switch (end) {
      case End::Fire: signal.sender.fire(); break;
      case End::Destroy: { CancelSender gone = std::move(signal.sender); } break;
      case End::Drop: signal.sender.drop(); break;
    }
    // Either way the receiver completes, so a run it stops still stops.
    testing::run_async(signal.receiver.wait());
    EXPECT_TRUE(signal.receiver.fired());
    EXPECT_EQ(signal.receiver.dropped(), end == End::Drop);
    // A drop after the signal fired changes nothing.
    signal.sender.drop();
    EXPECT_EQ(signal.receiver.dropped(), end == End::Drop);
  }
}

}  // namespace
}  // namespace tidewharf::core::streaming
