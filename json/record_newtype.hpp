#pragma once

// Transparent wrappers: a distinct type around one member, read and written
// as that member's value and published as a definition of its own name.
//
//   struct HostId { std::string value; };
//   template <> inline constexpr auto newtype<HostId> = newtype_def<HostId>("HostId", &HostId::value);
//
// (inside namespace tidewharf::json). .describe("...") gives the
// definition's "description".

#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "json/record.hpp"

namespace tidewharf::json {

template <class T, class M>
struct newtype_def_t {
  std::string_view name;
  M T::*member;
  std::string_view description{};

  constexpr newtype_def_t describe(std::string_view text) const {
    newtype_def_t d = *this;
    d.description = text;
    return d;
  }
};

template <class T, class M>
constexpr newtype_def_t<T, M> newtype_def(std::string_view name, M T::*member) {
  return {name, member};
}

template <class T>
inline constexpr auto newtype = no_record{};

template <class T>
concept Newtype = !std::is_same_v<std::remove_cvref_t<decltype(newtype<T>)>, no_record>;

template <class T>
  requires Newtype<T>
struct codec<T> {
  static constexpr const auto& def = newtype<T>;
  using M = std::remove_cvref_t<decltype(std::declval<T&>().*(def.member))>;
  using inner = codec<M>;

  static std::string expected() { return inner::expected(); }
  template <class S>
  static T read(S& s) {
    T out{};
    out.*(def.member) = inner::read(s);
    return out;
  }
  static nlohmann::ordered_json write(const T& v) { return inner::write(v.*(def.member)); }
  static nlohmann::ordered_json schema(SchemaGenerator& g) {
    return g.reference(&def, def.name, [&g] { return own_schema(g); });
  }
  static nlohmann::ordered_json own_schema(SchemaGenerator& g) {
    nlohmann::ordered_json s = inner::schema(g);
    if (!def.description.empty() && s.is_object()) s["description"] = def.description;
    return s;
  }
};

}  // namespace tidewharf::json
