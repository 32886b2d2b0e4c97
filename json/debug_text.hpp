#pragma once

// The diagnostic text of a value, for error messages that show a record to
// a person rather than to a reader of JSON:
//   Name { field_name: value, other: value }   a record (its own name, the
//                                               fields in declaration order,
//                                               snake_case; a record without
//                                               fields is its bare name)
//   Name("text")  Name(5)                       a transparent wrapper
//   PodmanMachine                               an enumeration value, the
//                                               wire name in CamelCase
//   Ok { ... }  Timeout                         a variant: its record's text,
//                                               or the CamelCase name of a
//                                               variant without content
//   None  Some(value)  [a, b]  {"key": value}   options, sequences, maps
//   "text"                                      texts, quoted with escapes
// Numbers are shown as the JSON text writes them (a float always with a
// fraction or an exponent); a value of any other codec by its JSON text, a
// lone string without its quotes (a time as "2024-01-01T00:00:00Z" shows
// 2024-01-01T00:00:00Z).

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/describe.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_error.hpp"
#include "json/record_newtype.hpp"
#include "json/writer.hpp"

namespace tidewharf::json {

// "memUsedBytes" as mem_used_bytes. (pascal_case, of the read errors,
// gives an enumeration value's name.)
std::string snake_case_name(std::string_view wire_name);

namespace detail {

template <class C, class T>
void append_debug_text(std::string& out, const T& value);

template <class T>
void append_debug_as(const void*, std::string& out, const T& value, auto write_tree) {
  const nlohmann::ordered_json tree = write_tree(value);
  if (tree.is_string()) {
    out += tree.template get_ref<const std::string&>();
  } else {
    write_to(out, tree);
  }
}

inline void append_debug_as(const bool_codec*, std::string& out, bool value, auto) { out += value ? "true" : "false"; }

inline void append_debug_as(const string_codec*, std::string& out, const std::string& value, auto) {
  out += quoted_text(value);
}

template <class I, const char* Name, const char* Format>
void append_debug_as(const integer_codec<I, Name, Format>*, std::string& out, I value, auto) {
  append_integer(out, value);
}

inline void append_debug_as(const f64_codec*, std::string& out, double value, auto) { append_float(out, value); }

template <class E>
void append_debug_as(const plain_enum_codec<E>*, std::string& out, E value, auto) {
  out += pascal_case(plain_enum_codec<E>::name_of(value));
}

template <class C, class T>
void append_debug_as(const optional_codec<C>*, std::string& out, const std::optional<T>& value, auto) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  append_debug_text<C>(out, *value);
  out += ')';
}

template <class C, class T>
void append_debug_as(const vector_codec<C>*, std::string& out, const std::vector<T>& value, auto) {
  out += '[';
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (i > 0) out += ", ";
    append_debug_text<C>(out, value[i]);
  }
  out += ']';
}

template <class C, class T>
void append_debug_as(const map_codec<C>*, std::string& out, const std::map<std::string, T>& value, auto) {
  out += '{';
  bool first = true;
  for (const auto& [key, element] : value) {
    if (!first) out += ", ";
    first = false;
    out += quoted_text(key);
    out += ": ";
    append_debug_text<C>(out, element);
  }
  out += '}';
}

template <class T>
  requires Newtype<T>
void append_debug_as(const codec<T>*, std::string& out, const T& value, auto) {
  out += newtype<T>.name;
  out += '(';
  append_debug_text<typename codec<T>::inner>(out, value.*(newtype<T>.member));
  out += ')';
}

template <class T>
void append_debug_as(const record_codec<T>*, std::string& out, const T& value, auto) {
  using R = record_codec<T>;
  out += R::def.name;
  if constexpr (R::N > 0) {
    out += " { ";
    for_each_index<R::N>([&]<std::size_t I>() {
      const auto& f = std::get<I>(R::def.fields);
      using F = typename std::remove_cvref_t<decltype(f)>::codec_type;
      if constexpr (I > 0) out += ", ";
      out += snake_case_name(f.name);
      out += ": ";
      append_debug_text<F>(out, value.*(f.member));
    });
    out += " }";
  }
}

template <class E>
void append_debug_as(const variant_enum_codec<E>*, std::string& out, const E& value, auto) {
  using V = variant_enum_codec<E>;
  const auto& held = value.*(V::def.member);
  for_each_index<V::N>([&]<std::size_t I>() {
    if (held.index() != I) return;
    using Alt = typename V::template Alt<I>;
    if constexpr (V::template is_unit<I>) {
      out += pascal_case(V::def.names[I]);
    } else if constexpr (Record<Alt>) {
      append_debug_text<codec<Alt>>(out, std::get<I>(held));
    } else {
      out += pascal_case(V::def.names[I]);
      out += '(';
      append_debug_text<codec<Alt>>(out, std::get<I>(held));
      out += ')';
    }
  });
}

template <class C, class T>
void append_debug_text(std::string& out, const T& value) {
  append_debug_as(static_cast<const C*>(nullptr), out, value, [](const T& v) { return C::write(v); });
}

}  // namespace detail

template <class T, class C = codec<T>>
std::string debug_text(const T& value) {
  std::string out;
  detail::append_debug_text<C>(out, value);
  return out;
}

}  // namespace tidewharf::json
