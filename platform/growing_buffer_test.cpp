#include "platform/growing_buffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tidewharf::platform {
namespace {

// Pieces of every size up to several growths of the block keep every byte
// in order, also across a move of the buffer.
TEST(GrowingBuffer, KeepsEveryByteInOrderAcrossGrowthsAndMoves) {
  GrowingBuffer buffer;
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.view(), "");
  std::string expected;
  for (std::size_t i = 0; expected.size() < (std::size_t{9} << 20); ++i) {
    const std::string piece((i * 7919) % 70000, static_cast<char>('a' + i % 26));
    buffer.append(piece);
    expected += piece;
    if (i == 40) {
      GrowingBuffer moved(std::move(buffer));
      EXPECT_TRUE(buffer.empty());
      buffer = std::move(moved);
    }
  }
  buffer.append("");
  EXPECT_EQ(buffer.size(), expected.size());
  EXPECT_TRUE(buffer.view() == expected);
}

}  // namespace
}  // namespace tidewharf::platform
