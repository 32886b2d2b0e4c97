#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tidewharf::json {

// The reader's syntax faults, each with its fixed text (syntax_text).
enum class SyntaxCode {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

std::string_view syntax_text(SyntaxCode code);

// A failure of reading (or writing) JSON: the bare message, and the place in
// the text where reading stopped (line 0 when the error belongs to no text,
// as for records read from an already parsed value). what() is the message
// followed by " at line L column C" when the line is known.
class Error : public std::runtime_error {
 public:
  enum class Category {
    Syntax,  // malformed JSON text
    Eof,     // the text ended too early
    Data,    // well-formed JSON that does not fit what was asked for
  };

  Error(Category category, std::string message, std::size_t line = 0, std::size_t column = 0);

  static Error syntax(SyntaxCode code, std::size_t line, std::size_t column);

  Category category() const noexcept { return category_; }
  const std::string& message() const noexcept { return message_; }
  std::size_t line() const noexcept { return line_; }
  std::size_t column() const noexcept { return column_; }

 private:
  Category category_;
  std::string message_;
  std::size_t line_;
  std::size_t column_;
};

// A place in a text: lines counted from 1; the column is the number of bytes
// read on that line (0 before its first byte).
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// The position after the first `consumed` bytes of the text.
Position position_of(std::string_view text, std::size_t consumed);

}  // namespace tidewharf::json
