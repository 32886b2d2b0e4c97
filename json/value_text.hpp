#pragma once

// The compact text of a value as its value tree is written
// (write(to_value(v))), without building the tree: plain values, options,
// sequences, maps and records are written directly, a record's members in
// the byte order of their names as in every value tree, and a raw member as
// the text it came as (its own member order kept). Codecs of other kinds
// (enumerations, variants, tuples, flattened records) are written through
// their tree, so every type has a text.
//
// For answers that pass large engine documents on: a listing of a hundred
// containers spends most of its time building, sorting and copying trees.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "json/record.hpp"
#include "json/writer.hpp"

namespace tidewharf::json {

namespace detail {

template <class C, class T>
void append_value_text(std::string& out, const T& value);

// Overloads found by the codec's base class; the void* one is the fallback.
template <class T>
void append_text_as(const void*, std::string& out, const T& value, auto write_tree) {
  write_to(out, sorted(write_tree(value)));
}

inline void append_text_as(const bool_codec*, std::string& out, bool value, auto) {
  out += value ? "true" : "false";
}

inline void append_text_as(const string_codec*, std::string& out, const std::string& value, auto) {
  append_string(out, value);
}

template <class I, const char* Name, const char* Format>
void append_text_as(const integer_codec<I, Name, Format>*, std::string& out, I value, auto) {
  append_integer(out, value);
}

inline void append_text_as(const f64_codec*, std::string& out, double value, auto) { append_json_float(out, value); }

inline void append_text_as(const raw_codec*, std::string& out, const RawJson& value, auto) { out += value.text; }

template <class C, class T>
void append_text_as(const optional_codec<C>*, std::string& out, const std::optional<T>& value, auto) {
  if (!value) {
    out += "null";
    return;
  }
  append_value_text<C>(out, *value);
}

template <class C, class T>
void append_text_as(const vector_codec<C>*, std::string& out, const std::vector<T>& value, auto) {
  out += '[';
  bool first = true;
  for (const auto& element : value) {
    if (!first) out += ',';
    first = false;
    append_value_text<C>(out, element);
  }
  out += ']';
}

// std::map keeps its keys in byte order, as a value tree does.
template <class C, class T>
void append_text_as(const map_codec<C>*, std::string& out, const std::map<std::string, T>& value, auto) {
  out += '{';
  bool first = true;
  for (const auto& [key, element] : value) {
    if (!first) out += ',';
    first = false;
    append_string(out, key);
    out += ':';
    append_value_text<C>(out, element);
  }
  out += '}';
}

// The positions of a record's fields in the byte order of their names.
template <class T>
constexpr auto fields_by_name() {
  constexpr const auto& def = record<T>;
  constexpr std::size_t N = std::remove_cvref_t<decltype(def)>::size;
  std::array<std::string_view, N> names{};
  for_each_index<N>([&]<std::size_t I>() { names[I] = std::get<I>(def.fields).name; });
  std::array<std::size_t, N> order{};
  for (std::size_t i = 0; i < N; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
  return order;
}

template <class T, class Tree>
void append_text_as(const record_codec<T>*, std::string& out, const T& value, Tree write_tree) {
  using R = record_codec<T>;
  if constexpr (R::has_flatten) {
    append_text_as(static_cast<const void*>(nullptr), out, value, write_tree);
  } else {
    static constexpr auto order = fields_by_name<T>();
    out += '{';
    bool first = true;
    for_each_index<R::N>([&]<std::size_t P>() {
      const auto& f = std::get<order[P]>(R::def.fields);
      using C = typename std::remove_cvref_t<decltype(f)>::codec_type;
      const auto& member = value.*(f.member);
      if (f.skip_empty && codec_empty<C>(member)) return;
      if (!first) out += ',';
      first = false;
      append_string(out, f.name);
      out += ':';
      append_value_text<C>(out, member);
    });
    out += '}';
  }
}

template <class C, class T>
void append_value_text(std::string& out, const T& value) {
  append_text_as(static_cast<const C*>(nullptr), out, value, [](const T& v) { return C::write(v); });
}

}  // namespace detail

template <class T, class C = codec<T>>
void append_value_text(std::string& out, const T& value) {
  detail::append_value_text<C>(out, value);
}

template <class T, class C = codec<T>>
std::string to_value_text(const T& value) {
  std::string out;
  append_value_text<T, C>(out, value);
  return out;
}

}  // namespace tidewharf::json
