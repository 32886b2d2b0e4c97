#pragma once

#include <cstdint>
#include <string>

namespace tidewharf::json {

// A JSON number as the text wrote it: unsigned for an integer of 0 or more,
// signed for a negative integer, floating point otherwise.
struct Number {
  enum class Kind { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;

  static Number of_unsigned(std::uint64_t v) { return {Kind::Unsigned, v, 0, 0.0}; }
  static Number of_signed(std::int64_t v) { return {Kind::Signed, 0, v, 0.0}; }
  static Number of_float(double v) { return {Kind::Float, 0, 0, v}; }
};

enum class ValueKind { Null, Bool, Number, String, Array, Object };

// One value as the pull reader meets it: a scalar with its content, or only
// the kind for an array or an object (whose content is still unread).
struct Token {
  ValueKind kind = ValueKind::Null;
  bool boolean = false;
  Number number;
  std::string string;
};

}  // namespace tidewharf::json
