#pragma once

// Reading Kubernetes API objects, which stay nlohmann::json values. A field
// that is absent (or null) takes the default its record gives; a field of
// the wrong JSON type is a decode error: the object is not what the API
// promises, and the operation answers with that error instead of guessing.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

namespace tidewharf::core::k8s {

using StringMap = std::map<std::string, std::string>;
// A label as a two-element array [key, value].
using StringPair = std::tuple<std::string, std::string>;

// The entries of a map as pairs in byte order of the keys.
std::vector<StringPair> sorted_string_pairs(const StringMap& map);

// A read-only view of one member of an API object; absent when the member
// or any object above it is missing.
class Field {
 public:
  Field() = default;
  explicit Field(const nlohmann::json& value, std::string_view name = "object") : value_(&value), name_(name) {
    if (value.is_null()) value_ = nullptr;
  }

  // The member `key` of this object (absent when this is absent).
  Field operator[](std::string_view key) const;

  bool present() const { return value_ != nullptr; }
  explicit operator bool() const { return present(); }
  const nlohmann::json* get() const { return value_; }
  std::string_view name() const { return name_; }

  std::optional<std::string> str() const;
  std::string str_or(std::string_view fallback = "") const;
  std::optional<bool> boolean() const;
  bool bool_or(bool fallback = false) const;
  std::optional<std::int64_t> i64() const;
  std::optional<std::int32_t> i32() const;
  std::int32_t i32_or(std::int32_t fallback = 0) const;
  // An int-or-string member (a target port, a disruption-budget bound) as
  // text: an integer in decimal, a string unchanged.
  std::optional<std::string> int_or_string() const;
  // The elements of an array member; none when absent.
  std::vector<Field> items() const;
  std::size_t size() const;
  // An object of strings; empty when absent.
  StringMap string_map() const;
  std::optional<StringMap> opt_string_map() const;
  std::vector<std::string> strings() const;
  // The keys of an object member in byte order; none when absent.
  std::vector<std::string> keys() const;

 private:
  [[noreturn]] void wrong(std::string_view expected) const;
  void expect_object() const;

  const nlohmann::json* value_ = nullptr;
  std::string_view name_ = "object";
};

// Whether a JSON value has the member `key` (present and not null).
inline bool has(const Field& f, std::string_view key) { return f[key].present(); }

// The common metadata texts: "" when absent.
inline std::string name_of(const Field& object) { return object["metadata"]["name"].str_or(); }
inline std::string namespace_of(const Field& object) { return object["metadata"]["namespace"].str_or(); }

}  // namespace tidewharf::core::k8s
