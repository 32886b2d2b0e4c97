#pragma once

// Codecs: how one C++ type reads from a source, writes into a value, names
// itself in type errors ("u16", "a string") and describes its JSON schema.
//
// A codec is a struct with
//   static std::string expected();                 // the text after ", expected "
//   template <class S> static T read(S& source);   // throws ReadError
//   static nlohmann::ordered_json write(const T&);
//   static nlohmann::ordered_json schema(SchemaGenerator&);
// and optionally static bool empty(const T&) for fields left out when empty.
// A codec that derives from one of the codecs below must write as its base
// does: value_text.hpp writes the text of a value by the base it finds.
// codec<T> picks the codec of a type; records and enumerations get theirs
// from their tables (record.hpp, record_enum.hpp).

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/describe.hpp"
#include "json/raw_json.hpp"
#include "json/record_schema.hpp"
#include "json/record_source.hpp"

namespace tidewharf::json {

template <class T>
struct codec;

template <class C>
concept Codec = requires {
  { C::expected() } -> std::convertible_to<std::string>;
};

template <class T>
concept Readable = requires { typename codec<T>; codec<T>::expected(); };

template <class C, class T>
bool codec_empty(const T& value) {
  if constexpr (requires { C::empty(value); }) {
    return C::empty(value);
  } else {
    return false;
  }
}

// Fails with "invalid type: <what came>, expected <expected>".
template <class S>
[[noreturn]] void wrong_type(S& s, std::string_view expected) {
  s.fail(invalid_type(s.found(), expected));
}

struct bool_codec {
  static std::string expected() { return "a boolean"; }
  template <class S>
  static bool read(S& s) {
    if (s.kind() != Kind::Bool) wrong_type(s, expected());
    return s.get_bool();
  }
  static nlohmann::ordered_json write(bool v) { return v; }
  static nlohmann::ordered_json schema(SchemaGenerator&) { return {{"type", "boolean"}}; }
};

struct string_codec {
  static std::string expected() { return "a string"; }
  template <class S>
  static std::string read(S& s) {
    if (s.kind() != Kind::String) wrong_type(s, expected());
    return s.take_string();
  }
  static nlohmann::ordered_json write(const std::string& v) { return v; }
  static nlohmann::ordered_json schema(SchemaGenerator&) { return {{"type", "string"}}; }
};

// Integers of one width, named as the wire names them ("u16", "usize").
template <class I, const char* Name, const char* Format>
struct integer_codec {
  static std::string expected() { return Name; }
  template <class S>
  static I read(S& s) {
    switch (s.kind()) {
      case Kind::Unsigned: {
        const std::uint64_t v = s.get_unsigned();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
          s.fail(invalid_value("integer `" + std::to_string(v) + "`", Name));
        }
        return static_cast<I>(v);
      }
      case Kind::Signed: {
        const std::int64_t v = s.get_signed();
        if constexpr (std::is_unsigned_v<I>) {
          s.fail(invalid_value("integer `" + std::to_string(v) + "`", Name));
        } else {
          if (v < static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
            s.fail(invalid_value("integer `" + std::to_string(v) + "`", Name));
          }
          return static_cast<I>(v);
        }
      }
      default: wrong_type(s, Name);
    }
  }
  static nlohmann::ordered_json write(I v) { return v; }
  static nlohmann::ordered_json schema(SchemaGenerator&) {
    nlohmann::ordered_json s = {{"type", "integer"}, {"format", Format}};
    if constexpr (std::is_unsigned_v<I>) s["minimum"] = 0.0;
    return s;
  }
};

namespace names {
inline constexpr char u8[] = "u8", u16[] = "u16", u32[] = "u32", u64[] = "u64", usize[] = "usize";
inline constexpr char i8[] = "i8", i16[] = "i16", i32[] = "i32", i64[] = "i64", isize[] = "isize";
inline constexpr char uint8[] = "uint8", uint16[] = "uint16", uint32[] = "uint32", uint64[] = "uint64", uint[] = "uint";
inline constexpr char int8[] = "int8", int16[] = "int16", int32[] = "int32", int64[] = "int64", int_[] = "int";
}  // namespace names

using u8_codec = integer_codec<std::uint8_t, names::u8, names::uint8>;
using u16_codec = integer_codec<std::uint16_t, names::u16, names::uint16>;
using u32_codec = integer_codec<std::uint32_t, names::u32, names::uint32>;
using u64_codec = integer_codec<std::uint64_t, names::u64, names::uint64>;
using i8_codec = integer_codec<std::int8_t, names::i8, names::int8>;
using i16_codec = integer_codec<std::int16_t, names::i16, names::int16>;
using i32_codec = integer_codec<std::int32_t, names::i32, names::int32>;
using i64_codec = integer_codec<std::int64_t, names::i64, names::int64>;
// The machine word: the same range as 64 bits, its own name in messages.
using usize_codec = integer_codec<std::uint64_t, names::usize, names::uint>;
using isize_codec = integer_codec<std::int64_t, names::isize, names::int_>;

struct f64_codec {
  static std::string expected() { return "f64"; }
  template <class S>
  static double read(S& s) {
    switch (s.kind()) {
      case Kind::Unsigned: return static_cast<double>(s.get_unsigned());
      case Kind::Signed: return static_cast<double>(s.get_signed());
      case Kind::Float: return s.get_float();
      default: wrong_type(s, expected());
    }
  }
  // A value that is not finite has no JSON number: it becomes null, as the
  // text writer writes it.
  static nlohmann::ordered_json write(double v) { return std::isfinite(v) ? nlohmann::ordered_json(v) : nullptr; }
  static nlohmann::ordered_json schema(SchemaGenerator&) { return {{"type", "number"}, {"format", "double"}}; }
};

// Any JSON value, kept as it came.
struct any_codec {
  static std::string expected() { return "any valid JSON value"; }
  template <class S>
  static nlohmann::json read(S& s) {
    return s.take_value();
  }
  static nlohmann::ordered_json write(const nlohmann::json& v) { return nlohmann::ordered_json(v); }
  static nlohmann::ordered_json schema(SchemaGenerator&) { return true; }
};

// Any JSON value, kept as its text. Written out as the value it holds.
struct raw_codec {
  static std::string expected() { return "any valid JSON value"; }
  template <class S>
  static RawJson read(S& s) {
    return RawJson{s.take_text()};
  }
  static nlohmann::ordered_json write(const RawJson& v) { return nlohmann::ordered_json::parse(v.text); }
  static nlohmann::ordered_json schema(SchemaGenerator&) { return true; }
};

template <class C>
struct optional_codec {
  using inner = C;
  static std::string expected() { return C::expected(); }
  template <class S>
  static auto read(S& s) -> std::optional<decltype(C::read(s))> {
    if (s.kind() == Kind::Null) return std::nullopt;
    return C::read(s);
  }
  template <class T>
  static nlohmann::ordered_json write(const std::optional<T>& v) {
    if (!v) return nullptr;
    return C::write(*v);
  }
  template <class T>
  static bool empty(const std::optional<T>& v) {
    return !v.has_value();
  }
  static nlohmann::ordered_json schema(SchemaGenerator& g) { return nullable(C::schema(g)); }
};

// Null reads as the type's empty value (for members the record fills in
// after reading when nothing came).
template <class C>
struct null_as_empty_codec {
  static std::string expected() { return C::expected(); }
  template <class S>
  static auto read(S& s) -> decltype(C::read(s)) {
    if (s.kind() == Kind::Null) return {};
    return C::read(s);
  }
  template <class T>
  static nlohmann::ordered_json write(const T& v) {
    return C::write(v);
  }
  static nlohmann::ordered_json schema(SchemaGenerator& g) { return nullable(C::schema(g)); }
};

template <class C>
struct vector_codec {
  static std::string expected() { return "a sequence"; }
  template <class S>
  static auto read(S& s) {
    using T = decltype(C::read(s));
    if (s.kind() != Kind::Array) wrong_type(s, expected());
    std::vector<T> out;
    s.array([&](auto& seq) {
      while (auto* e = seq.next()) {
        try {
          out.push_back(C::read(*e));
        } catch (ReadError& err) {
          err.prepend(std::to_string(seq.taken() - 1));
          throw;
        }
      }
      seq.end_all();
    });
    return out;
  }
  template <class T>
  static nlohmann::ordered_json write(const std::vector<T>& v) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& e : v) out.push_back(C::write(e));
    return out;
  }
  template <class T>
  static bool empty(const std::vector<T>& v) {
    return v.empty();
  }
  static nlohmann::ordered_json schema(SchemaGenerator& g) { return {{"type", "array"}, {"items", C::schema(g)}}; }
};

template <class C>
struct map_codec {
  static std::string expected() { return "a map"; }
  template <class S>
  static auto read(S& s) {
    using T = decltype(C::read(s));
    if (s.kind() != Kind::Object) wrong_type(s, expected());
    std::map<std::string, T> out;
    s.object([&](std::string_view key, auto& value) {
      try {
        out.insert_or_assign(std::string(key), C::read(value));
      } catch (ReadError& err) {
        err.prepend(std::string(key));
        throw;
      }
    });
    return out;
  }
  template <class T>
  static nlohmann::ordered_json write(const std::map<std::string, T>& v) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [k, e] : v) out[k] = C::write(e);
    return out;
  }
  template <class T>
  static bool empty(const std::map<std::string, T>& v) {
    return v.empty();
  }
  static nlohmann::ordered_json schema(SchemaGenerator& g) {
    return {{"type", "object"}, {"additionalProperties", C::schema(g)}};
  }
};

// A fixed-length array whose elements each have their own codec; also the
// content of a tuple variant, which reads it with its own expected text.
template <class... C>
struct tuple_codec {
  static std::string expected() { return "a tuple of size " + std::to_string(sizeof...(C)); }
  template <class S>
  static auto read(S& s) {
    return read_as(s, expected(), expected());
  }
  // `what` names the value in type errors, `length` in length errors.
  template <class S>
  static auto read_as(S& s, const std::string& what, const std::string& length) {
    using Out = std::tuple<decltype(C::read(s))...>;
    if (s.kind() != Kind::Array) wrong_type(s, what);
    Out out;
    s.array([&](auto& seq) {
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (read_element<I, std::tuple_element_t<I, std::tuple<C...>>>(seq, out, length), ...);
      }(std::index_sequence_for<C...>{});
      seq.end_fixed();
    });
    return out;
  }
  template <class T>
  static nlohmann::ordered_json write(const T& v) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (out.push_back(std::tuple_element_t<I, std::tuple<C...>>::write(std::get<I>(v))), ...);
    }(std::index_sequence_for<C...>{});
    return out;
  }
  static nlohmann::ordered_json schema(SchemaGenerator& g) {
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    (items.push_back(C::schema(g)), ...);
    return {{"type", "array"}, {"prefixItems", items}, {"minItems", sizeof...(C)}, {"maxItems", sizeof...(C)}};
  }

 private:
  template <std::size_t I, class E, class Seq, class Out>
  static void read_element(Seq& seq, Out& out, const std::string& length) {
    auto* e = seq.next();
    if (!e) seq.fail_short(invalid_length(I, length));
    try {
      std::get<I>(out) = E::read(*e);
    } catch (ReadError& err) {
      err.prepend(std::to_string(I));
      throw;
    }
  }
};

template <> struct codec<bool> : bool_codec {};
template <> struct codec<std::string> : string_codec {};
template <> struct codec<std::uint8_t> : u8_codec {};
template <> struct codec<std::uint16_t> : u16_codec {};
template <> struct codec<std::uint32_t> : u32_codec {};
template <> struct codec<std::uint64_t> : u64_codec {};
template <> struct codec<std::int8_t> : i8_codec {};
template <> struct codec<std::int16_t> : i16_codec {};
template <> struct codec<std::int32_t> : i32_codec {};
template <> struct codec<std::int64_t> : i64_codec {};
template <> struct codec<double> : f64_codec {};
template <> struct codec<nlohmann::json> : any_codec {};
template <> struct codec<RawJson> : raw_codec {};
template <class T> struct codec<std::optional<T>> : optional_codec<codec<T>> {};
template <class T> struct codec<std::vector<T>> : vector_codec<codec<T>> {};
template <class T> struct codec<std::map<std::string, T>> : map_codec<codec<T>> {};
template <class... T> struct codec<std::tuple<T...>> : tuple_codec<codec<T>...> {};

// For a member of type M read with codec C of its value type: an optional
// member keeps its optional layer around C.
template <class M, class C>
struct member_codec_of {
  using type = C;
};
template <class T, class C>
struct member_codec_of<std::optional<T>, C> {
  using type = optional_codec<C>;
};

}  // namespace tidewharf::json
