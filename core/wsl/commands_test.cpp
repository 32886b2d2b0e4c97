#include "core/wsl/commands.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::wsl {
namespace {

std::string utf16le(std::u16string_view text) {
  std::string out;
  for (const char16_t u : text) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

TEST(CommandOutput, Decoding) {
  using namespace std::string_literals;
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {utf16le(u"Ubuntu\r\n"), "Ubuntu"},
      {"\xFF\xFE"s + utf16le(u"Ubuntu\r\n"), "Ubuntu"},
      {utf16le(u"  docker\u00e9 \uFEFFready\t"), "docker\xC3\xA9 ready"},
      {utf16le(u"\U0001F600 ok"), "\xF0\x9F\x98\x80 ok"},
      {"running\n", "running"},
      {"r\0u\0n\0"s, "run"},                        // NUL high bytes: read as UTF-16
      {"abc", "abc"},                               // odd length: UTF-8
      {"", ""},
      {"\xEF\xBB\xBF hi \0there\n"s, "hi there"},   // UTF-8: BOM and NUL removed
      {"ok \xFF\xFE end", "ok \xEF\xBF\xBD\xEF\xBF\xBD end"},
      // An unpaired high surrogate falls back to UTF-8, where the zeros go as NULs.
      {utf16le(u"ab") + "\x00\xD8"s + utf16le(u"c "), "ab\xEF\xBF\xBD" "c"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_command_output(c.bytes), c.text);
}

TEST(CommandOutput, Utf16Units) {
  EXPECT_EQ(wsl_output_utf16_units(std::string("\x41\x00\x00\xD8\x7F", 5)), (std::vector<std::uint16_t>{0x0041, 0xD800}));
  EXPECT_TRUE(wsl_output_utf16_units("").empty());
}

}  // namespace
}  // namespace tidewharf::core::wsl
