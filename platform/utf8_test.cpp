#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tidewharf::platform {
namespace {

// ASCII runs are passed over in blocks of 32 and 8 bytes: a sequence that
// is valid or broken must be judged wherever it falls against those blocks.
TEST(Utf8Validity, SequencesAtEveryPlaceAroundTheAsciiBlocks) {
  struct Case {
    std::string sequence;
    bool valid;
  } cases[] = {
      {"\xC3\xA9", true},           // two bytes
      {"\xE2\x82\xAC", true},       // three bytes
      {"\xF0\x9F\x98\x80", true},   // four bytes
      {"\xC3", false},              // cut short
      {"\x80", false},              // a lone continuation byte
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // a surrogate
  };
  for (const Case& c : cases) {
    for (std::size_t before = 0; before <= 70; ++before) {
      for (std::size_t after : {0, 1, 7, 8, 31, 32, 33}) {
        const std::string text = std::string(before, 'a') + c.sequence + std::string(after, 'b');
        const std::optional<std::size_t> expected = c.valid ? std::nullopt : std::optional<std::size_t>(before);
        EXPECT_EQ(invalid_utf8_at(text), expected) << "sequence of " << c.sequence.size() << " bytes after "
                                                   << before << " and before " << after;
      }
    }
  }
  EXPECT_TRUE(valid_utf8(""));
  EXPECT_TRUE(valid_utf8(std::string(100, 'x')));
}

}  // namespace
}  // namespace tidewharf::platform
