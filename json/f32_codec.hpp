#pragma once

// Single precision: reads any number, narrowed to float; writes the
// shortest decimal that reads back as the same float (33.333332, not the
// seventeen digits of its double), and null when it is not finite.

#include <string>

#include <nlohmann/json.hpp>

#include "json/record_codec.hpp"

namespace tidewharf::json {

struct f32_codec {
  static std::string expected() { return "f32"; }
  template <class S>
  static float read(S& s) {
    switch (s.kind()) {
      case Kind::Unsigned: return static_cast<float>(s.get_unsigned());
      case Kind::Signed: return static_cast<float>(s.get_signed());
      case Kind::Float: return static_cast<float>(s.get_float());
      default: wrong_type(s, expected());
    }
  }
  static nlohmann::ordered_json write(float v) { return shortest_float_as_double(v); }
  static nlohmann::ordered_json schema(SchemaGenerator&) { return {{"type", "number"}, {"format", "float"}}; }
  // The double whose shortest text is the float's shortest text.
  static double shortest_float_as_double(float v);
};

template <>
struct codec<float> : f32_codec {};

}  // namespace tidewharf::json
