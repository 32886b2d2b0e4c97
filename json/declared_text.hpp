#pragma once

// The compact text to_text(v) gives, appended without building the value
// tree for the parts a stream writes most: records (members in declaration
// order, flattened records and adjacently tagged enumerations among them),
// adjacently and internally tagged enumerations, sequences, options and
// plain values (and what names its own text writer, as
// json/sorted_json_text.hpp does). Everything else (maps, other variants, raw
// members) is written through its tree, which already holds declaration
// order, so the text is always the same as to_text's.
//
// For streams: a log followed at full speed writes one frame per line, and
// a tree per frame costs more than the rest of the line's way.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/string_escape.hpp"
#include "json/value_text.hpp"
#include "json/writer.hpp"

namespace tidewharf::json {

namespace detail {

template <class I, const char* Name, const char* Format>
std::true_type is_integer_codec(const integer_codec<I, Name, Format>*);
std::false_type is_integer_codec(const void*);

// Plain values have one text in either order: the value text writes them.
template <class C>
inline constexpr bool plain_value_codec =
    std::is_base_of_v<bool_codec, C> || std::is_base_of_v<string_codec, C> || std::is_base_of_v<f64_codec, C> ||
    decltype(is_integer_codec(static_cast<const C*>(nullptr)))::value;

template <class C, class T>
void append_declared(std::string& out, const T& value);

template <class C, class T>
void append_declared_as(const void*, std::string& out, const T& value) {
  if constexpr (plain_value_codec<C>) {
    append_value_text<C>(out, value);
  } else {
    write_to(out, C::write(value));
  }
}

template <class C, class Inner, class T>
void append_declared_as(const vector_codec<Inner>*, std::string& out, const std::vector<T>& value) {
  out += '[';
  bool first = true;
  for (const auto& element : value) {
    if (!first) out += ',';
    first = false;
    append_declared<Inner>(out, element);
  }
  out += ']';
}

template <class C, class Inner, class T>
void append_declared_as(const optional_codec<Inner>*, std::string& out, const std::optional<T>& value) {
  if (value) {
    append_declared<Inner>(out, *value);
  } else {
    out += "null";
  }
}

inline void append_declared_name(std::string& out, std::string_view name, bool& first) {
  if (!first) out += ',';
  first = false;
  append_string(out, name);
  out += ':';
}

// A text known when compiling, written as the text writer writes it: the
// names of records and tags, quoted once rather than escaped anew on every
// frame a stream writes (most of a short frame's cost).
template <std::size_t N>
struct FixedText {
  std::array<char, N> chars{};
  std::size_t size = 0;

  constexpr void add(char c) { chars[size++] = c; }
  constexpr void add_string(std::string_view text) {
    add('"');
    for (const char c : text) {
      if (!push_escape(static_cast<unsigned char>(c), [this](char e) { add(e); })) add(c);
    }
    add('"');
  }
  std::string_view view() const { return {chars.data(), size}; }
};

// Room for a text as a string literal, every byte escaped at worst.
constexpr std::size_t quoted_room(std::string_view text) { return text.size() * 6 + 2; }

// `"name":` of a record's field I.
template <class R, std::size_t I>
inline constexpr auto field_name_text = [] {
  constexpr std::string_view name = std::get<I>(R::def.fields).name;
  FixedText<quoted_room(name) + 1> text;
  text.add_string(name);
  text.add(':');
  return text;
}();

// `"tag":"name"` of a tagged enumeration's alternative I.
template <class V, std::size_t I>
inline constexpr auto tag_text = [] {
  FixedText<quoted_room(V::def.tag) + quoted_room(V::def.names[I]) + 1> text;
  text.add_string(V::def.tag);
  text.add(':');
  text.add_string(V::def.names[I]);
  return text;
}();

// `"content":` of an adjacently tagged enumeration.
template <class V>
inline constexpr auto content_name_text = [] {
  FixedText<quoted_room(V::def.content) + 1> text;
  text.add_string(V::def.content);
  text.add(':');
  return text;
}();

// Each value of a plain enumeration as a string literal.
template <class C>
inline constexpr auto enum_value_texts = [] {
  constexpr std::size_t room = [] {
    std::size_t most = 0;
    for (const std::string_view value : C::def.values) most = std::max(most, quoted_room(value));
    return most;
  }();
  std::array<FixedText<room>, C::def.values.size()> texts{};
  for (std::size_t i = 0; i < texts.size(); ++i) texts[i].add_string(C::def.values[i]);
  return texts;
}();

// A member's text made when compiling, after the comma that parts it from
// the one before.
inline void append_fixed_member(std::string& out, std::string_view text, bool& first) {
  if (!first) out += ',';
  first = false;
  out += text;
}

template <class C, class E>
void append_declared_as(const plain_enum_codec<E>*, std::string& out, E value) {
  out += enum_value_texts<C>[static_cast<std::size_t>(value)].view();
}

// The members a flattened field adds to its record: a record's own, an
// adjacently tagged enumeration's tag and content, another codec's through
// its tree (none for a codec without members).
template <class C, class M>
void append_declared_members(const void*, std::string& out, const M& value, bool& first) {
  if constexpr (requires(nlohmann::ordered_json& tree) { C::write_members(value, tree); }) {
    nlohmann::ordered_json own = nlohmann::ordered_json::object();
    C::write_members(value, own);
    for (auto it = own.begin(); it != own.end(); ++it) {
      append_declared_name(out, it.key(), first);
      write_to(out, it.value());
    }
  }
}

// Declared ahead: the record's members name it, and lookup from inside a
// template would not find it declared later (these overloads are found by
// their pointer's base, not by argument-dependent lookup).
template <class C, class E>
void append_declared_members(const variant_enum_codec<E>*, std::string& out, const E& value, bool& first);

template <class C, class T>
void append_declared_members(const record_codec<T>*, std::string& out, const T& value, bool& first) {
  using R = record_codec<T>;
  for_each_index<R::N>([&]<std::size_t I>() {
    const auto& f = std::get<I>(R::def.fields);
    using F = typename std::remove_cvref_t<decltype(f)>::codec_type;
    const auto& member = value.*(f.member);
    if (f.flattened) {
      append_declared_members<F>(static_cast<const F*>(nullptr), out, member, first);
      return;
    }
    if (f.skip_empty && codec_empty<F>(member)) return;
    append_fixed_member(out, field_name_text<R, I>.view(), first);
    append_declared<F>(out, member);
  });
}

template <class C, class E>
void append_declared_members(const variant_enum_codec<E>*, std::string& out, const E& value, bool& first) {
  using V = variant_enum_codec<E>;
  if constexpr (V::def.tagging == Tagging::Adjacent) {
    const auto& held = value.*(V::def.member);
    for_each_index<V::N>([&]<std::size_t I>() {
      if (held.index() != I) return;
      append_fixed_member(out, tag_text<V, I>.view(), first);
      if constexpr (!V::template is_unit<I>) {
        append_fixed_member(out, content_name_text<V>.view(), first);
        append_declared<codec<typename V::template Alt<I>>>(out, std::get<I>(held));
      }
    });
  } else {
    append_declared_members<C>(static_cast<const void*>(nullptr), out, value, first);
  }
}

template <class C, class T>
void append_declared_as(const record_codec<T>*, std::string& out, const T& value) {
  out += '{';
  bool first = true;
  append_declared_members<C>(static_cast<const record_codec<T>*>(nullptr), out, value, first);
  out += '}';
}

template <class C, class E>
void append_declared_as(const variant_enum_codec<E>*, std::string& out, const E& value) {
  using V = variant_enum_codec<E>;
  if constexpr (V::def.tagging == Tagging::Adjacent) {
    out += '{';
    bool first = true;
    append_declared_members<C>(static_cast<const V*>(nullptr), out, value, first);
    out += '}';
  } else if constexpr (V::def.tagging == Tagging::Internal) {
    // The tag first, then the alternative's own members.
    const auto& held = value.*(V::def.member);
    for_each_index<V::N>([&]<std::size_t I>() {
      if (held.index() != I) return;
      out += '{';
      bool first = true;
      append_fixed_member(out, tag_text<V, I>.view(), first);
      if constexpr (!V::template is_unit<I>) {
        using A = codec<typename V::template Alt<I>>;
        append_declared_members<A>(static_cast<const A*>(nullptr), out, std::get<I>(held), first);
      }
      out += '}';
    });
  } else {
    append_declared_as<C>(static_cast<const void*>(nullptr), out, value);
  }
}

template <class C, class T>
void append_declared(std::string& out, const T& value) {
  append_declared_as<C>(static_cast<const C*>(nullptr), out, value);
}

}  // namespace detail

// Appends to_text(value).
template <class T, class C = codec<T>>
void append_declared_text(std::string& out, const T& value) {
  detail::append_declared<C>(out, value);
}

}  // namespace tidewharf::json
