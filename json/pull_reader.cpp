/*
 * Reads JSON text on demand, with the caller deciding what to take next. A scanner holds the place
 * in the text, and two pieces of state hold the grammar between calls: first_ has a flag for each
 * open container, and pending_colon_ says that a key was read but its colon was not. The calls
 * that read a value settle the colon first, then look at the next character to choose a path.
 * Skipping keeps its own bracket stack and leaves depth_ and first_ alone, so it can be used
 * between any two elements. Syntax faults leave through peek_error, and faults found by the caller
 * leave through fail.
 */
#include "json/pull_reader.hpp"

#include <stdexcept>

#include "json/text_reader.hpp"
#include "json/tree_builder.hpp"

namespace tidewharf::json {

using detail::Scanner;

PullReader::PullReader(std::string_view text) : scanner_(text) {}

// next_key leaves the colon unread so that an error about the key itself, such as a duplicate
// field, is placed just after the key. The flag is cleared once the colon is read, so a peek
// followed by a read takes it once.
void PullReader::before_value() {
  if (!pending_colon_) return;
  const int c = scanner_.skip_ws();
  if (c != ':') {
    scanner_.peek_error(c == -1 ? SyntaxCode::EofWhileParsingObject : SyntaxCode::ExpectedColon);
  }
  scanner_.bump();
  pending_colon_ = false;
}

// One character decides the kind, so 't' gives Bool even if the text goes on as "tx"; the fault
// shows when the value is read. White space and a pending colon are consumed, the value is not.
// The first and last cases rely on peek_error throwing.
ValueKind PullReader::peek() {
  before_value();
  switch (scanner_.skip_ws()) {
    case -1:
      scanner_.peek_error(SyntaxCode::EofWhileParsingValue);
    case 'n':
      return ValueKind::Null;
    case 't':
    case 'f':
      return ValueKind::Bool;
    case '"':
      return ValueKind::String;
    case '[':
      return ValueKind::Array;
    case '{':
      return ValueKind::Object;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return ValueKind::Number;
    default:
      scanner_.peek_error(SyntaxCode::ExpectedSomeValue);
  }
}

Token PullReader::read_token() {
  Token token;
  token.kind = peek();
  if (token.kind == ValueKind::String) {
    scanner_.bump();
    scanner_.parse_string(token.string);
  } else {
    read_unquoted(token);
  }
  return token;
}

ValueKind PullReader::check_token() {
  Token token;
  token.kind = peek();
  if (token.kind == ValueKind::String) {
    // Steps over the opening quote; check_string starts at the content, as parse_string does in
    // read_token.
    scanner_.bump();
    scanner_.check_string();
  } else {
    read_unquoted(token);
  }
  return token.kind;
}

// The kind must come from peek() with nothing read since, because the first letter is stepped over
// without a check. For null, "n" is dropped and "ull" must follow.
void PullReader::read_unquoted(Token& token) {
  switch (token.kind) {
    case ValueKind::Null:
      scanner_.bump();
      scanner_.expect_rest("ull");
      break;
    case ValueKind::Bool:
      // The letter has to be looked at before bump(), as it decides both the value and the rest to
      // expect.
      token.boolean = scanner_.peek() == 't';
      scanner_.bump();
      scanner_.expect_rest(token.boolean ? "rue" : "alse");
      break;
    case ValueKind::Number:
      token.number = scanner_.parse_number();
      break;
    // Nothing is read here, so after an array or object the position still stands before its
    // bracket.
    case ValueKind::String:
    case ValueKind::Array:
    case ValueKind::Object:
      break;
  }
}

void PullReader::open(char bracket) {
  const ValueKind kind = peek();
  if (kind != (bracket == '[' ? ValueKind::Array : ValueKind::Object)) {
    throw std::logic_error(bracket == '[' ? "begin_array: the next value is not an array"
                                          : "begin_object: the next value is not an object");
  }
  // Tested before the bracket is consumed, so the error points at the bracket that goes too deep.
  if (depth_ >= max_depth) scanner_.peek_error(SyntaxCode::RecursionLimitExceeded);
  ++depth_;
  scanner_.bump();
  first_.push_back(1);
}

void PullReader::begin_array() { open('['); }
void PullReader::begin_object() { open('{'); }

// Needs an open array, since first_.back() has no meaning without one. In "[1,2]" the first call
// clears the flag and stops at 1, the second consumes the comma and stops at 2, and the third sees
// "]" and leaves it for end_array.
bool PullReader::next_element() {
  int c = scanner_.skip_ws();
  if (c == ']') return false;
  if (c == ',' && !first_.back()) {
    scanner_.bump();
    c = scanner_.skip_ws();
    if (c == ']') scanner_.peek_error(SyntaxCode::TrailingComma);
    if (c == -1) scanner_.peek_error(SyntaxCode::EofWhileParsingValue);
    return true;
  }
  if (c == -1) scanner_.peek_error(SyntaxCode::EofWhileParsingList);
  if (!first_.back()) scanner_.peek_error(SyntaxCode::ExpectedListCommaOrEnd);
  // A comma straight after "[" also gets here and is left unread, so reading the element then
  // fails with ExpectedSomeValue.
  first_.back() = 0;
  return true;
}

void PullReader::end_array() {
  const int c = scanner_.skip_ws();
  if (c == ']') {
    scanner_.bump();
    first_.pop_back();
    --depth_;
    return;
  }
  // The caller stopped before the end of the array. The comma is consumed to see what follows: "]"
  // makes it a trailing comma, while another element counts as trailing characters.
  if (c == ',') {
    scanner_.bump();
    scanner_.peek_error(scanner_.skip_ws() == ']' ? SyntaxCode::TrailingComma
                                                  : SyntaxCode::TrailingCharacters);
  }
  scanner_.peek_error(c == -1 ? SyntaxCode::EofWhileParsingList : SyntaxCode::TrailingCharacters);
}

std::optional<std::string_view> PullReader::next_key() {
  int c = scanner_.skip_ws();
  if (c == '}') return std::nullopt;
  if (c == ',' && !first_.back()) {
    scanner_.bump();
    c = scanner_.skip_ws();
    if (c == '}') scanner_.peek_error(SyntaxCode::TrailingComma);
    if (c == -1) scanner_.peek_error(SyntaxCode::EofWhileParsingValue);
  } else if (c == -1) {
    scanner_.peek_error(SyntaxCode::EofWhileParsingObject);
  } else if (!first_.back()) {
    scanner_.peek_error(SyntaxCode::ExpectedObjectCommaOrEnd);
  }
  first_.back() = 0;
  // This also catches a comma straight after "{", which the branches above let through while the
  // flag is still 1.
  if (c != '"') scanner_.peek_error(SyntaxCode::KeyMustBeAString);
  scanner_.bump();
  scanner_.parse_string(key_);
  pending_colon_ = true;
  // The view points into key_, which the next call of next_key overwrites.
  return std::string_view(key_);
}

void PullReader::end_object() {
  const int c = scanner_.skip_ws();
  if (c == '}') {
    scanner_.bump();
    first_.pop_back();
    --depth_;
    return;
  }
  if (c == ',') scanner_.peek_error(SyntaxCode::TrailingComma);
  scanner_.peek_error(c == -1 ? SyntaxCode::EofWhileParsingObject : SyntaxCode::TrailingCharacters);
}

// Iterative, so a value that is only skipped has no nesting limit; checks
// the syntax, not the contents.
void PullReader::skip_value() {
  before_value();
  skip_after_separator();
}

std::string_view PullReader::read_value_text() {
  before_value();
  // White space goes before the start is noted, so the returned view begins at the value's first
  // byte. It is a slice of the caller's text, not a copy.
  scanner_.skip_ws();
  const std::size_t start = scanner_.offset();
  skip_after_separator();
  return scanner_.text().substr(start, scanner_.offset() - start);
}

// The outer loop reads one scalar or opening bracket, and the inner loop then closes brackets or
// finds the next element. For {"a":[1]} the stack grows to "{[", the number is skipped, and the
// two closing brackets empty the stack, which ends the call.
void PullReader::skip_after_separator() {
  std::string open_brackets;
  for (;;) {
    const int c = scanner_.skip_ws();
    bool opened = false;
    switch (c) {
      case -1:
        scanner_.peek_error(SyntaxCode::EofWhileParsingValue);
      case 'n':
        scanner_.bump();
        scanner_.expect_rest("ull");
        break;
      case 't':
        scanner_.bump();
        scanner_.expect_rest("rue");
        break;
      case 'f':
        scanner_.bump();
        scanner_.expect_rest("alse");
        break;
      case '"':
        scanner_.bump();
        scanner_.skip_string();
        break;
      case '[':
      case '{':
        open_brackets.push_back(static_cast<char>(c));
        scanner_.bump();
        opened = true;
        break;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        scanner_.skip_number();
        break;
      default:
        scanner_.peek_error(SyntaxCode::ExpectedSomeValue);
    }
    if (open_brackets.empty()) return;
    // After a value (or just inside a new bracket): close brackets, or find
    // the comma that starts the next element.
    bool accept_comma = !opened;
    for (;;) {
      const int d = scanner_.skip_ws();
      const char frame = open_brackets.back();
      if (d == ',' && accept_comma) {
        scanner_.bump();
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        scanner_.bump();
        open_brackets.pop_back();
        if (open_brackets.empty()) return;
        accept_comma = true;
        continue;
      }
      if (d == -1) {
        scanner_.peek_error(frame == '[' ? SyntaxCode::EofWhileParsingList
                                         : SyntaxCode::EofWhileParsingObject);
      }
      if (accept_comma) {
        scanner_.peek_error(frame == '[' ? SyntaxCode::ExpectedListCommaOrEnd
                                         : SyntaxCode::ExpectedObjectCommaOrEnd);
      }
      // Just inside a new bracket with something other than its end: leave it for the key check
      // below or the value switch above. A comma here fails there, as does "]" after a comma in an
      // array.
      break;
    }
    if (open_brackets.back() == '{') {
      const int k = scanner_.skip_ws();
      if (k == -1) scanner_.peek_error(SyntaxCode::EofWhileParsingObject);
      if (k != '"') scanner_.peek_error(SyntaxCode::KeyMustBeAString);
      scanner_.bump();
      scanner_.skip_string();
      const int colon = scanner_.skip_ws();
      if (colon == -1) scanner_.peek_error(SyntaxCode::EofWhileParsingObject);
      if (colon != ':') scanner_.peek_error(SyntaxCode::ExpectedColon);
      scanner_.bump();
    }
  }
}

nlohmann::json PullReader::read_value() {
  before_value();
  nlohmann::json out;
  // The builder is handed depth_, the number of containers already open, along with the shared
  // scanner, which then stands after the value.
  detail::TreeBuilder<nlohmann::json>(scanner_, depth_).value(out);
  return out;
}

nlohmann::ordered_json PullReader::read_ordered_value() {
  before_value();
  nlohmann::ordered_json out;
  detail::TreeBuilder<nlohmann::ordered_json>(scanner_, depth_).value(out);
  return out;
}

void PullReader::finish() {
  if (scanner_.skip_ws() != -1) scanner_.peek_error(SyntaxCode::TrailingCharacters);
}

Position PullReader::position() const { return position_of(scanner_.text(), scanner_.offset()); }

// The place is the count of bytes consumed. For {"name":null} with a string wanted that is column
// 12, just after null, whereas peek_error names the character still to be read.
void PullReader::fail(std::string message) const {
  const Position pos = position();
  throw Error(Error::Category::Data, std::move(message), pos.line, pos.column);
}

// If something other than "}" is next, only the white space is stepped over. In {"x":"abcd"} the
// brace is consumed, so a missing field is reported at column 12.
void PullReader::fail_closing_object(std::string message) {
  if (scanner_.skip_ws() == '}') scanner_.bump();
  fail(std::move(message));
}

void PullReader::fail_closing_array(std::string message) {
  if (scanner_.skip_ws() == ']') scanner_.bump();
  fail(std::move(message));
}

}  // namespace tidewharf::json
