/*
 * Builds the errors for failed JSON reads and works out line and column from a byte count. A
 * syntax fault gets its text and its category from its code, and the constructor then stores the
 * bare message while the base class holds the one with the place added. Finding a position is a
 * separate step whose result can be passed in as line and column.
 */
#include "json/error.hpp"

#include <algorithm>

namespace tidewharf::json {
namespace {

std::string with_position(const std::string& message, std::size_t line, std::size_t column) {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// A code not listed here counts as Syntax, so a new end-of-text code must be added.
// UnexpectedEndOfHexEscape is among those that count as Syntax.
bool is_eof(SyntaxCode code) {
  switch (code) {
    case SyntaxCode::EofWhileParsingList:
    case SyntaxCode::EofWhileParsingObject:
    case SyntaxCode::EofWhileParsingString:
    case SyntaxCode::EofWhileParsingValue:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The views point at string literals and stay valid for the whole run. A code without a case would
// get the general text at the end.
std::string_view syntax_text(SyntaxCode code) {
  switch (code) {
    case SyntaxCode::EofWhileParsingList: return "EOF while parsing a list";
    case SyntaxCode::EofWhileParsingObject: return "EOF while parsing an object";
    case SyntaxCode::EofWhileParsingString: return "EOF while parsing a string";
    case SyntaxCode::EofWhileParsingValue: return "EOF while parsing a value";
    case SyntaxCode::ExpectedColon: return "expected `:`";
    case SyntaxCode::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case SyntaxCode::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case SyntaxCode::ExpectedSomeIdent: return "expected ident";
    case SyntaxCode::ExpectedSomeValue: return "expected value";
    case SyntaxCode::InvalidEscape: return "invalid escape";
    case SyntaxCode::InvalidNumber: return "invalid number";
    case SyntaxCode::NumberOutOfRange: return "number out of range";
    case SyntaxCode::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case SyntaxCode::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case SyntaxCode::KeyMustBeAString: return "key must be a string";
    case SyntaxCode::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case SyntaxCode::TrailingComma: return "trailing comma";
    case SyntaxCode::TrailingCharacters: return "trailing characters";
    case SyntaxCode::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case SyntaxCode::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  return "invalid JSON";
}

// The base class is initialized first, so it reads message before the move into message_ empties
// it.
Error::Error(Category category, std::string message, std::size_t line, std::size_t column)
    : std::runtime_error(with_position(message, line, column)),
      category_(category),
      message_(std::move(message)),
      line_(line),
      column_(column) {}

Error Error::syntax(SyntaxCode code, std::size_t line, std::size_t column) {
  return Error(is_eof(code) ? Category::Eof : Category::Syntax, std::string(syntax_text(code)), line,
               column);
}

Position position_of(std::string_view text, std::size_t consumed) {
  const std::string_view read = text.substr(0, std::min(consumed, text.size()));
  const std::size_t last_newline = read.rfind('\n');
  Position pos;
  if (last_newline == std::string_view::npos) {
    pos.column = read.size();
  } else {
    // The counted range runs one past the last newline so that this newline is included.
    pos.line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.begin() + last_newline + 1, '\n'));
    pos.column = read.size() - last_newline - 1;
  }
  return pos;
}

}  // namespace tidewharf::json
