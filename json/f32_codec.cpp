/*
 * Gives the double nearest a float's shortest decimal text, by printing the float and parsing
 * those digits back.
 */
#include "json/f32_codec.hpp"

#include <charconv>
#include <cmath>

namespace tidewharf::json {

double f32_codec::shortest_float_as_double(float v) {
  if (!std::isfinite(v)) return static_cast<double>(v);
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  double out = 0;
  std::from_chars(digits, end, out);
  return out;
}

}  // namespace tidewharf::json
