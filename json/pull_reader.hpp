#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/error.hpp"
#include "json/scanner.hpp"
#include "json/token.hpp"

namespace tidewharf::json {

// Reads a JSON text value by value in document order, for readers that turn
// text straight into records and report faults where the text has them.
// Every syntax fault throws Error with the reader's fixed text and position.
//
// Positions: position() is where reading stands (bytes consumed). A record
// reader raises its own errors with fail(): after reading a scalar of the
// wrong type or value, the place is just after that scalar; for an array or
// object of the wrong type (see read_token) it is before the bracket. Errors
// that belong to a whole object or array (a missing field, a duplicate field,
// a wrong length) go through fail_closing_object / fail_closing_array, which
// first step over the white space and the closing bracket if it is next.
//
// Typical object loop:
//   r.begin_object();
//   while (auto key = r.next_key()) { if (*key == "name") name = r.read_token(); else r.skip_value(); }
//   r.end_object();
class PullReader {
 public:
  // The text must outlive the reader.
  explicit PullReader(std::string_view text);

  // The kind of the next value, without reading it. Throws "EOF while parsing
  // a value" or "expected value" when no value starts here.
  ValueKind peek();

  // Reads the next value when it is a scalar (null, boolean, number, string).
  // For an array or an object only the kind is returned and nothing is read.
  Token read_token();
  // The same, with a string's content checked as read_token checks it but
  // not kept; gives the value's kind.
  ValueKind check_token();

  // Arrays: begin_array reads "[" (the next value must be an array);
  // next_element is true when another element follows (read it next) and
  // false at the closing bracket. end_array reads white space and "]"; called
  // early (a record read from an array of fixed length), a comma with "]"
  // after it fails with "trailing comma", anything else with "trailing
  // characters", the end of the text with "EOF while parsing a list".
  void begin_array();
  bool next_element();
  void end_array();

  // Objects: begin_object reads "{"; next_key reads the next key (valid until
  // the next call on the reader) or gives nothing at the closing brace, which
  // end_object then reads. The member's value is read next.
  // begin_array and begin_object throw std::logic_error when the next value
  // is not of that kind (check with peek or read_token first).
  void begin_object();
  std::optional<std::string_view> next_key();
  void end_object();

  // Reads (and drops) the next value whole, whatever it is. Like any reader
  // that ignores a value, it checks only the syntax: numbers are not
  // converted and string contents not validated.
  void skip_value();
  // The same, giving the value's text exactly as it stands in the document
  // (without the white space around it).
  std::string_view read_value_text();

  // Reads the next value whole into a value tree.
  nlohmann::json read_value();
  nlohmann::ordered_json read_ordered_value();

  // After the last value: only white space may follow ("trailing characters").
  void finish();

  Position position() const;

  // Throws a Data error with the message and the current position.
  [[noreturn]] void fail(std::string message) const;
  // For errors of a whole object or array before its end was read: skips
  // white space and the closing "}" / "]" if it is next, then fails there.
  [[noreturn]] void fail_closing_object(std::string message);
  [[noreturn]] void fail_closing_array(std::string message);

 private:
  void before_value();
  // A scalar other than a string, whose kind the token has: read into it.
  void read_unquoted(Token& token);
  void skip_after_separator();
  void open(char bracket);

  detail::Scanner scanner_;
  int depth_ = 0;
  bool pending_colon_ = false;
  // One flag per open container: 1 until its first element or member.
  std::string first_;
  std::string key_;
};

}  // namespace tidewharf::json
