/*
 * Checks Base64 encoding and decoding against fixed pairs, covering each padding length, then
 * round-trips all 256 byte values.
 */
#include "platform/base64.hpp"

#include <gtest/gtest.h>

namespace tidewharf::platform {
namespace {

TEST(Base64, EncodesWithPaddingAndReadsBack) {
  // The last pair starts with a NUL, hence the explicit length, and produces both '/' and '+'.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(encode_base64(bytes), text);
    EXPECT_EQ(decode_base64(text), bytes) << text;
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(decode_base64(encode_base64(all)), all);
}

}  // namespace
}  // namespace tidewharf::platform
