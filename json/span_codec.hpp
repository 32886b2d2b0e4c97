#pragma once

// A view of a sequence held elsewhere, written as an array; nothing is read
// into a view: it is for measuring and writing a caller's rows in place.

#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "json/record_codec.hpp"

namespace tidewharf::json {

template <class C>
struct span_codec {
  static std::string expected() { return "a sequence"; }
  template <class T>
  static nlohmann::ordered_json write(std::span<const T> v) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& e : v) out.push_back(C::write(e));
    return out;
  }
  template <class T>
  static bool empty(std::span<const T> v) {
    return v.empty();
  }
  static nlohmann::ordered_json schema(SchemaGenerator& g) { return vector_codec<C>::schema(g); }
};

template <class T>
struct codec<std::span<const T>> : span_codec<codec<T>> {};

}  // namespace tidewharf::json
