#pragma once

// The lexical layer shared by the tree reader and the pull reader: white
// space, literals, strings and numbers over a byte range, with the reader's
// error texts and positions. Internal to the json folder.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/error.hpp"
#include "json/token.hpp"

namespace tidewharf::json::detail {

class Scanner {
 public:
  explicit Scanner(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // Skips white space; the next byte, or -1 at the end.
  int skip_ws() {
    while (p_ != end_) {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c > ' ' || (c != ' ' && c != '\n' && c != '\t' && c != '\r')) return c;
      ++p_;
    }
    return -1;
  }
  int peek() const { return p_ == end_ ? -1 : static_cast<unsigned char>(*p_); }
  void bump() { ++p_; }
  bool at_end() const { return p_ == end_; }
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
  void set_offset(std::size_t offset) { p_ = begin_ + offset; }
  std::string_view text() const { return {begin_, static_cast<std::size_t>(end_ - begin_)}; }

  // Fails at the current place (the bytes read so far).
  [[noreturn]] void error(SyntaxCode code) const { fail_at(code, p_); }
  // Fails as if the next byte had been read too.
  [[noreturn]] void peek_error(SyntaxCode code) const { fail_at(code, p_ == end_ ? p_ : p_ + 1); }
  [[noreturn]] void fail_at(SyntaxCode code, const char* at) const;

  // After the first letter of true, false or null: the rest of the word.
  void expect_rest(std::string_view rest);

  // After the opening quote: the string's content into out (replaced), the
  // closing quote read.
  void parse_string(std::string& out);
  // After the opening quote: reads past the string, its content checked as
  // parse_string checks it, without keeping it.
  void check_string();
  // After the opening quote: reads past the string without keeping it.
  void skip_string();

  // At "-" or a digit: the number.
  Number parse_number();
  // At "-" or a digit: reads past a number, checking only its form.
  void skip_number();

 private:
  std::uint16_t hex_escape();
  void unicode_escape(std::string& out);
  // Keep: decoded into out and checked; Check: checked only; Skip: only
  // its end sought (escapes still checked for form).
  enum class StringUse { Keep, Check, Skip };
  template <StringUse Use>
  void string_body(std::string& out);
  bool lex_number(bool& negative, bool& is_float, std::uint64_t& significand);
  double float_of(const char* start, bool negative);

  const char* begin_;
  const char* p_;
  const char* end_;
};

}  // namespace tidewharf::json::detail
