#pragma once

// Enumerations, one helper per way of writing them.
//
// Plain enumerations (an enum class whose values are 0..N-1):
//   template <> inline constexpr auto enumeration<RuntimePreference> =
//       enum_values<RuntimePreference>("RuntimePreference", "auto", "docker", "podman");
// read from the value's string or from an object with that one key and a
// null value; other kinds fail expecting "string or map"; written as the
// string.
//
// Enumerations with data hold a std::variant member; the i-th name belongs
// to the i-th alternative. std::monostate is a unit variant; any other
// alternative is read by its codec (a record alternative of an internally
// tagged enumeration has its fields beside the tag).
//   template <> inline constexpr auto enumeration<Authentication> = externally_tagged(
//       "Authentication", &Authentication::value, "password", "publicKey").redact();
//   adjacently_tagged("ForwardType", "type", "data", &ForwardType::value, "local", ...)
//   internally_tagged("TerminalClientMessage", "type", &TerminalClientMessage::value, "input", ...)
//   untagged("SilenceTimeSpec", &SilenceTimeSpec::value)
// .redact(): the enumeration carries a secret; its errors never echo the
// value that came (neither an unknown name nor the content).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.hpp"

namespace tidewharf::json {

template <class E>
inline constexpr auto enumeration = no_record{};

template <class E>
concept Enumeration = !std::is_same_v<std::remove_cvref_t<decltype(enumeration<E>)>, no_record>;

namespace detail {

// The index of name in names, or names.size().
std::size_t find_name(const std::string_view* names, std::size_t count, std::string_view name);
std::vector<std::string_view> name_list(const std::string_view* names, std::size_t count);
[[noreturn]] void fail_unknown(const std::string_view* names, std::size_t count, std::string_view name, bool redact);

// Reads a variant's name: a string, or an object with that one key whose
// value is null. Gives its index.
template <class S>
std::size_t read_variant_name(S& s, const std::string_view* names, std::size_t count, bool redact,
                              std::string_view unit_expected = "unit") {
  switch (s.kind()) {
    case Kind::String: {
      const std::string name = s.take_string();
      const std::size_t i = find_name(names, count, name);
      if (i == count) {
        try {
          fail_unknown(names, count, name, redact);
        } catch (const ReadError& e) {
          rethrow_at(s, e);
        }
      }
      return i;
    }
    case Kind::Object: {
      if constexpr (S::is_text) {
        const nlohmann::json v = s.take_value();
        TreeSource tree(v);
        try {
          return read_variant_name(tree, names, count, redact, unit_expected);
        } catch (const ReadError& e) {
          rethrow_at(s, e);
        }
      } else {
        std::size_t members = 0, index = count;
        s.object([&](std::string_view, auto&) { ++members; });
        if (members != 1) s.fail(invalid_value("map", "map with a single key"));
        s.object([&](std::string_view key, auto& value) {
          index = find_name(names, count, key);
          if (index == count) fail_unknown(names, count, key, redact);
          if (value.kind() != Kind::Null) wrong_type(value, unit_expected);
        });
        return index;
      }
    }
    default: wrong_type(s, "string or map");
  }
}

}  // namespace detail

// ---- Plain enumerations ---------------------------------------------------

template <class E, std::size_t N>
struct enum_values_t {
  std::string_view name;
  std::array<std::string_view, N> values;
  std::string_view description{};
  std::array<std::string_view, N> value_descriptions{};

  // The schema's "description".
  constexpr enum_values_t describe(std::string_view text) const {
    enum_values_t e = *this;
    e.description = text;
    return e;
  }
  // One text per value, in declaration order: the schema becomes a "oneOf"
  // of one described single-value string schema per value.
  template <class... S>
  constexpr enum_values_t describe_values(S... texts) const {
    static_assert(sizeof...(S) == N, "one text per value");
    enum_values_t e = *this;
    e.value_descriptions = {std::string_view(texts)...};
    return e;
  }
};

template <class E, class... S>
constexpr enum_values_t<E, sizeof...(S)> enum_values(std::string_view name, S... values) {
  return {name, {std::string_view(values)...}};
}

template <class E>
struct plain_enum_codec {
  static constexpr const auto& def = enumeration<E>;
  static std::string expected() { return "string or map"; }
  template <class S>
  static E read(S& s) {
    return static_cast<E>(detail::read_variant_name(s, def.values.data(), def.values.size(), false));
  }
  static nlohmann::ordered_json write(E v) { return std::string(name_of(v)); }
  static std::string_view name_of(E v) { return def.values[static_cast<std::size_t>(v)]; }
  static nlohmann::ordered_json schema(SchemaGenerator& g) {
    return g.reference(&def, def.name, [&g] { return own_schema(g); });
  }
  static nlohmann::ordered_json own_schema(SchemaGenerator&) {
    const bool per_value =
        std::any_of(def.value_descriptions.begin(), def.value_descriptions.end(), [](auto d) { return !d.empty(); });
    nlohmann::ordered_json s = nlohmann::ordered_json::object();
    if (!def.description.empty()) s["description"] = def.description;
    if (per_value) {
      nlohmann::ordered_json variants = nlohmann::ordered_json::array();
      for (std::size_t i = 0; i < def.values.size(); ++i) {
        nlohmann::ordered_json v = {{"type", "string"}, {"enum", {def.values[i]}}};
        if (!def.value_descriptions[i].empty()) v["description"] = def.value_descriptions[i];
        variants.push_back(std::move(v));
      }
      s["oneOf"] = std::move(variants);
    } else {
      nlohmann::ordered_json values = nlohmann::ordered_json::array();
      for (auto v : def.values) values.push_back(v);
      s["type"] = "string";
      s["enum"] = std::move(values);
    }
    return s;
  }
};

template <class E>
  requires(Enumeration<E> && std::is_enum_v<E>)
struct codec<E> : plain_enum_codec<E> {};

// The wire name of a plain enumeration value.
template <class E>
  requires std::is_enum_v<E>
std::string_view wire_name(E value) {
  return plain_enum_codec<E>::name_of(value);
}

// The value a wire name names, or a read error listing the names.
template <class E>
  requires std::is_enum_v<E>
E enum_from_name(std::string_view name) {
  constexpr const auto& def = enumeration<E>;
  const std::size_t i = detail::find_name(def.values.data(), def.values.size(), name);
  if (i == def.values.size()) detail::fail_unknown(def.values.data(), def.values.size(), name, false);
  return static_cast<E>(i);
}

namespace detail {
// A variant index given as a number: below `count`, or the invalid-value
// error naming the accepted range.
inline std::size_t checked_variant_index(std::uint64_t index, std::size_t count) {
  if (index >= count) {
    throw ReadError(invalid_value("integer `" + std::to_string(index) + "`",
                                  "variant index 0 <= i < " + std::to_string(count)));
  }
  return static_cast<std::size_t>(index);
}
}  // namespace detail

// The value at a variant index (declaration order), or the invalid-value
// error naming the accepted range.
template <class E>
  requires std::is_enum_v<E>
E enum_from_index(std::uint64_t index) {
  return static_cast<E>(detail::checked_variant_index(index, enumeration<E>.values.size()));
}

// ---- Enumerations with data ----------------------------------------------

enum class Tagging { External, Adjacent, Internal, Untagged };

template <class E, class V, std::size_t N>
struct variant_enum_t {
  std::string_view name;
  V E::*member;
  std::array<std::string_view, N> names;
  Tagging tagging = Tagging::External;
  std::string_view tag;
  std::string_view content;
  bool secret = false;
  std::string_view description{};
  std::array<std::string_view, N> variant_descriptions{};

  constexpr variant_enum_t redact() const {
    variant_enum_t r = *this;
    r.secret = true;
    return r;
  }
  // The schema's "description".
  constexpr variant_enum_t describe(std::string_view text) const {
    variant_enum_t r = *this;
    r.description = text;
    return r;
  }
  // One text per variant (empty for none): each variant schema's "description".
  template <class... S>
  constexpr variant_enum_t describe_variants(S... texts) const {
    static_assert(sizeof...(S) == N, "one text per variant");
    variant_enum_t r = *this;
    r.variant_descriptions = {std::string_view(texts)...};
    return r;
  }
};

template <class E, class V, class... S>
constexpr variant_enum_t<E, V, sizeof...(S)> externally_tagged(std::string_view name, V E::*member, S... names) {
  static_assert(sizeof...(S) == std::variant_size_v<V>, "one name per alternative");
  return {name, member, {std::string_view(names)...}, Tagging::External};
}

template <class E, class V, class... S>
constexpr variant_enum_t<E, V, sizeof...(S)> adjacently_tagged(std::string_view name, std::string_view tag,
                                                               std::string_view content, V E::*member, S... names) {
  static_assert(sizeof...(S) == std::variant_size_v<V>, "one name per alternative");
  return {name, member, {std::string_view(names)...}, Tagging::Adjacent, tag, content};
}

template <class E, class V, class... S>
constexpr variant_enum_t<E, V, sizeof...(S)> internally_tagged(std::string_view name, std::string_view tag,
                                                               V E::*member, S... names) {
  static_assert(sizeof...(S) == std::variant_size_v<V>, "one name per alternative");
  return {name, member, {std::string_view(names)...}, Tagging::Internal, tag};
}

template <class E, class V>
constexpr variant_enum_t<E, V, std::variant_size_v<V>> untagged(std::string_view name, V E::*member) {
  return {name, member, {}, Tagging::Untagged};
}

template <class T>
struct is_variant_enum : std::false_type {};
template <class E, class V, std::size_t N>
struct is_variant_enum<variant_enum_t<E, V, N>> : std::true_type {};

template <class E>
concept VariantEnumeration =
    Enumeration<E> && is_variant_enum<std::remove_cvref_t<decltype(enumeration<E>)>>::value;

namespace detail {
template <class T>
struct is_tuple : std::false_type {};
template <class... T>
struct is_tuple<std::tuple<T...>> : std::true_type {};
}  // namespace detail

// A std::tuple alternative of an externally tagged enumeration is a tuple
// variant: {"Name": [a, b]}, its array exactly as long as the tuple.
template <class E>
struct variant_enum_codec {
  static constexpr const auto& def = enumeration<E>;
  using V = std::remove_cvref_t<decltype(std::declval<E&>().*(def.member))>;
  static constexpr std::size_t N = std::variant_size_v<V>;
  template <std::size_t I>
  using Alt = std::variant_alternative_t<I, V>;
  template <std::size_t I>
  static constexpr bool is_unit = std::is_same_v<Alt<I>, std::monostate>;
  template <std::size_t I>
  static constexpr bool is_tuple = detail::is_tuple<Alt<I>>::value;

  static std::string expected() {
    switch (def.tagging) {
      case Tagging::External: return "string or map";
      case Tagging::Adjacent: return "adjacently tagged enum " + std::string(def.name);
      case Tagging::Internal: return "internally tagged enum " + std::string(def.name);
      case Tagging::Untagged: break;
    }
    return "untagged enum " + std::string(def.name);
  }

  template <class S>
  static E read(S& s) {
    E out{};
    if constexpr (def.tagging == Tagging::External) {
      read_external(s, out);
    } else if constexpr (def.tagging == Tagging::Adjacent) {
      read_adjacent(s, out);
    } else if constexpr (def.tagging == Tagging::Internal) {
      read_internal(s, out);
    } else {
      read_untagged(s, out);
    }
    return out;
  }

  static nlohmann::ordered_json write(const E& value) {
    const V& v = value.*(def.member);
    nlohmann::ordered_json out;
    detail::for_each_index<N>([&]<std::size_t I>() {
      if (v.index() != I) return;
      [[maybe_unused]] const auto& alt = std::get<I>(v);
      const std::string name(def.names[I]);
      if constexpr (def.tagging == Tagging::External) {
        if constexpr (is_unit<I>) {
          out = name;
        } else {
          out = nlohmann::ordered_json::object();
          out[name] = codec<Alt<I>>::write(alt);
        }
      } else if constexpr (def.tagging == Tagging::Adjacent) {
        out = nlohmann::ordered_json::object();
        out[std::string(def.tag)] = name;
        if constexpr (!is_unit<I>) out[std::string(def.content)] = codec<Alt<I>>::write(alt);
      } else if constexpr (def.tagging == Tagging::Internal) {
        out = nlohmann::ordered_json::object();
        out[std::string(def.tag)] = name;
        if constexpr (!is_unit<I>) codec<Alt<I>>::write_members(alt, out);
      } else {
        if constexpr (is_unit<I>) {
          out = nullptr;
        } else {
          out = codec<Alt<I>>::write(alt);
        }
      }
    });
    return out;
  }

  static nlohmann::ordered_json schema(SchemaGenerator& g) {
    return g.reference(&def, def.name, [&g] { return own_schema(g); });
  }
  // The variants: "oneOf" ("anyOf" untagged), each with its own description.
  static nlohmann::ordered_json own_schema(SchemaGenerator& g) {
    nlohmann::ordered_json variants = nlohmann::ordered_json::array();
    detail::for_each_index<N>([&]<std::size_t I>() {
      nlohmann::ordered_json v = variant_schema<I>(g);
      if (!def.variant_descriptions[I].empty() && v.is_object()) v["description"] = def.variant_descriptions[I];
      variants.push_back(std::move(v));
    });
    nlohmann::ordered_json s = nlohmann::ordered_json::object();
    if (!def.description.empty()) s["description"] = def.description;
    s[def.tagging == Tagging::Untagged ? "anyOf" : "oneOf"] = std::move(variants);
    return s;
  }

  // The schema of the I-th variant. A tagged variant is an object whose
  // properties begin with the tag, enumerating the variant's name alone; an
  // internally tagged record variant has its own members after the tag, an
  // adjacently tagged one its content (required too).
  template <std::size_t I>
  static nlohmann::ordered_json variant_schema(SchemaGenerator& g) {
    const std::string name(def.names[I]);
    const nlohmann::ordered_json tag_schema = {{"type", "string"}, {"enum", {name}}};
    switch (def.tagging) {
      case Tagging::External:
        if constexpr (is_unit<I>) {
          return tag_schema;
        } else {
          return {{"type", "object"},
                  {"required", {name}},
                  {"properties", {{name, codec<Alt<I>>::schema(g)}}},
                  {"additionalProperties", false}};
        }
      case Tagging::Adjacent:
      case Tagging::Internal: {
        nlohmann::ordered_json properties = {{std::string(def.tag), tag_schema}};
        std::vector<std::string> required{std::string(def.tag)};
        if constexpr (!is_unit<I>) {
          if (def.tagging == Tagging::Adjacent) {
            properties[std::string(def.content)] = codec<Alt<I>>::schema(g);
            required.emplace_back(def.content);
          } else if constexpr (requires(nlohmann::ordered_json& p, std::vector<std::string>& r) {
                                 codec<Alt<I>>::add_schema_members(g, p, r);
                               }) {
            codec<Alt<I>>::add_schema_members(g, properties, required);
          }
        }
        std::sort(required.begin(), required.end());
        required.erase(std::unique(required.begin(), required.end()), required.end());
        return {{"type", "object"}, {"required", required}, {"properties", properties}};
      }
      case Tagging::Untagged: break;
    }
    if constexpr (is_unit<I>) {
      return {{"type", "null"}};
    } else {
      return codec<Alt<I>>::schema(g);
    }
  }

  // Flattened into a record (adjacent tagging only): the tag and content
  // members stand beside the record's own, read from the members the record
  // kept and written after the fields before it.
  template <class S>
  static void read_object(S& s, E& out)
    requires(def.tagging == Tagging::Adjacent)
  {
    read_adjacent(s, out);
  }
  static void write_members(const E& value, nlohmann::ordered_json& out)
    requires(def.tagging == Tagging::Adjacent)
  {
    const nlohmann::ordered_json own = write(value);
    for (auto it = own.begin(); it != own.end(); ++it) out[it.key()] = it.value();
  }
  static void add_schema_members(SchemaGenerator&, nlohmann::ordered_json& properties,
                                 std::vector<std::string>& required)
    requires(def.tagging == Tagging::Adjacent)
  {
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (auto n : def.names) names.push_back(n);
    properties[std::string(def.tag)] = {{"type", "string"}, {"enum", names}};
    properties[std::string(def.content)] = nlohmann::ordered_json::object();
    required.emplace_back(def.tag);
  }
  static bool claims(std::string_view key)
    requires(def.tagging == Tagging::Adjacent)
  {
    return key == def.tag || key == def.content;
  }

  // The index of a variant name, or a read error naming the variants.
  static std::size_t index_of(std::string_view name) {
    const std::size_t i = detail::find_name(def.names.data(), N, name);
    if (i == N) detail::fail_unknown(def.names.data(), N, name, def.secret);
    return i;
  }

 private:
  template <std::size_t I, class S>
  static void read_content(S& s, E& out) {
    V& v = out.*(def.member);
    if constexpr (is_unit<I>) {
      if (s.kind() != Kind::Null) {
        wrong_type(s, "unit variant " + std::string(def.name) + "::" + pascal_case(def.names[I]));
      }
      v.template emplace<I>();
    } else {
      v.template emplace<I>(read_alt<I>(s));
    }
  }

  template <std::size_t I, class S>
  static Alt<I> read_alt(S& s) {
    if (!def.secret) return codec<Alt<I>>::read(s);
    try {
      return codec<Alt<I>>::read(s);
    } catch (const ReadError&) {
      // Only what kind of value came, never the value.
      throw ReadError(invalid_type(kind_name(s.kind()), codec<Alt<I>>::expected()));
    }
  }

  template <class S, class F>
  static void at_index(std::size_t index, F&& f) {
    detail::for_each_index<N>([&]<std::size_t I>() {
      if (I == index) f.template operator()<I>();
    });
  }

  template <class S>
  static void read_external(S& s, E& out) {
    if constexpr (S::is_text) {
      const nlohmann::json v = s.take_value();
      TreeSource tree(v);
      try {
        read_external(tree, out);
      } catch (const ReadError& e) {
        rethrow_at(s, e);
      }
    } else {
      switch (s.kind()) {
        case Kind::String: {
          const std::size_t i = index_of_or_fail(s, s.take_string());
          at_index<S>(i, [&]<std::size_t I>() {
            if constexpr (is_unit<I>) {
              (out.*(def.member)).template emplace<I>();
            } else if constexpr (is_tuple<I>) {
              s.fail(invalid_type("unit variant", "tuple variant"));
            } else {
              s.fail(invalid_type("unit variant", "newtype variant"));
            }
          });
          return;
        }
        case Kind::Object: {
          std::size_t members = 0;
          s.object([&](std::string_view, auto&) { ++members; });
          if (members != 1) s.fail(invalid_value("map", "map with a single key"));
          s.object([&](std::string_view key, auto& value) {
            const std::size_t i = index_of_or_fail(s, key);
            at_index<S>(i, [&]<std::size_t I>() {
              if constexpr (is_unit<I>) {
                if (value.kind() != Kind::Null) wrong_type(value, "unit");
                (out.*(def.member)).template emplace<I>();
              } else if constexpr (is_tuple<I>) {
                const std::string what = "tuple variant " + std::string(def.name) + "::" + pascal_case(def.names[I]);
                (out.*(def.member))
                    .template emplace<I>(codec<Alt<I>>::read_as(value, what,
                                                                 what + " with " +
                                                                     std::to_string(std::tuple_size_v<Alt<I>>) +
                                                                     " elements"));
              } else {
                (out.*(def.member)).template emplace<I>(read_alt<I>(value));
              }
            });
          });
          return;
        }
        default: wrong_type(s, expected());
      }
    }
  }

  template <class S>
  static std::size_t index_of_or_fail(S& s, std::string_view name) {
    const std::size_t i = detail::find_name(def.names.data(), N, name);
    if (i == N) {
      try {
        detail::fail_unknown(def.names.data(), N, name, def.secret);
      } catch (const ReadError& e) {
        rethrow_at(s, e);
      }
    }
    return i;
  }

  // An internal tag: the variant's name, or its index in declaration order
  // as an unsigned integer.
  static std::size_t tag_index(TreeSource& tag) {
    if (tag.kind() == Kind::Unsigned) return detail::checked_variant_index(tag.get_unsigned(), N);
    if (tag.kind() != Kind::String) wrong_type(tag, "variant identifier");
    return index_of_or_fail(tag, tag.take_string());
  }

  template <class S>
  static void read_adjacent(S& s, E& out) {
    const std::string expect = expected();
    if (s.kind() == Kind::Array) {
      s.array([&](auto& seq) {
        auto* tag = seq.next();
        if (!tag) seq.fail_short(invalid_length(0, expect));
        if (tag->kind() != Kind::String) wrong_type(*tag, "variant identifier");
        const std::size_t i = index_of_or_fail(*tag, tag->take_string());
        auto* content = seq.next();
        if (!content) seq.fail_short(invalid_length(1, expect));
        at_index<S>(i, [&]<std::size_t I>() { read_content<I>(*content, out); });
        seq.end_fixed();
      });
      return;
    }
    if (s.kind() != Kind::Object) wrong_type(s, expect);
    std::size_t tag_index = N;
    bool content_done = false;
    std::optional<nlohmann::json> kept;
    s.object([&](std::string_view key, auto& value) {
      if (key == def.tag) {
        if (tag_index != N) value.fail(duplicate_field(def.tag));
        tag_index = detail::read_variant_name(value, def.names.data(), N, def.secret);
        if (kept) {
          TreeSource buffered(*kept, true);
          at_index<S>(tag_index, [&]<std::size_t I>() { read_content<I>(buffered, out); });
          content_done = true;
        }
      } else if (key == def.content) {
        if (content_done || kept) value.fail(duplicate_field(def.content));
        if (tag_index != N) {
          at_index<S>(tag_index, [&]<std::size_t I>() { read_content<I>(value, out); });
          content_done = true;
        } else {
          kept = value.take_value();
        }
      }
    });
    if (tag_index == N) s.fail(missing_field(def.tag));
    if (content_done) return;
    at_index<S>(tag_index, [&]<std::size_t I>() {
      if constexpr (is_unit<I>) {
        (out.*(def.member)).template emplace<I>();
      } else if constexpr (detail::is_optional<Alt<I>>::value) {
        (out.*(def.member)).template emplace<I>(std::nullopt);
      } else {
        s.fail(missing_field(def.content));
      }
    });
  }

  template <class S>
  static void read_internal(S& s, E& out) {
    if (s.kind() == Kind::Array) {
      read_internal_array(s, out);
      return;
    }
    if (s.kind() != Kind::Object) wrong_type(s, expected());
    // The members are set aside until the tag names the variant; a key given
    // twice is remembered, since whether it is a duplicate field depends on
    // the variant (keys it does not read are skipped, repeated or not).
    nlohmann::json rest = nlohmann::json::object();
    std::vector<std::string> repeated;
    s.object([&](std::string_view key, auto& value) {
      std::string name(key);
      nlohmann::json member = value.take_value();
      if (rest.contains(name)) {
        repeated.push_back(std::move(name));
        return;
      }
      rest[std::move(name)] = std::move(member);
    });
    const auto was_repeated = [&](std::string_view key) {
      return std::find(repeated.begin(), repeated.end(), key) != repeated.end();
    };
    try {
      const auto tag = rest.find(std::string(def.tag));
      if (tag == rest.end()) throw ReadError(missing_field(def.tag));
      if (was_repeated(def.tag)) throw ReadError(duplicate_field(def.tag));
      TreeSource tag_source(*tag, true);
      const std::size_t i = tag_index(tag_source);
      rest.erase(tag);
      TreeSource fields(rest, true);
      at_index<S>(i, [&]<std::size_t I>() {
        if constexpr (is_unit<I>) {
          (out.*(def.member)).template emplace<I>();
        } else {
          for (const std::string& key : repeated) {
            if (codec<Alt<I>>::claims(key)) throw ReadError(duplicate_field(key));
          }
          Alt<I> alt{};
          codec<Alt<I>>::read_object(fields, alt);
          if constexpr (codec<Alt<I>>::def.has_after_read) codec<Alt<I>>::def.after_read(alt);
          (out.*(def.member)).template emplace<I>(std::move(alt));
        }
      });
    } catch (const ReadError& e) {
      rethrow_at(s, e);
    }
  }

  // The array form: the tag first, then the variant's fields in their
  // declared order ("struct variant Enum::Name with N elements").
  template <class S>
  static void read_internal_array(S& s, E& out) {
    const nlohmann::json items = s.take_value();
    try {
      if (items.empty()) throw ReadError(missing_field(def.tag));
      TreeSource tag_source(items[0], true);
      const std::size_t i = tag_index(tag_source);
      const nlohmann::json fields(items.begin() + 1, items.end());
      TreeSource rest(fields, true);
      at_index<S>(i, [&]<std::size_t I>() {
        if constexpr (is_unit<I>) {
          (out.*(def.member)).template emplace<I>();
        } else {
          using C = codec<Alt<I>>;
          const std::string expect =
              with_elements("struct variant " + std::string(def.name) + "::" + pascal_case(def.names[I]), C::N);
          Alt<I> alt{};
          C::read_array(rest, alt, expect);
          if constexpr (C::def.has_after_read) C::def.after_read(alt);
          (out.*(def.member)).template emplace<I>(std::move(alt));
        }
      });
    } catch (const ReadError& e) {
      rethrow_at(s, e);
    }
  }

  template <class S>
  static void read_untagged(S& s, E& out) {
    const nlohmann::json v = s.take_value();
    bool matched = false;
    detail::for_each_index<N>([&]<std::size_t I>() {
      if (matched) return;
      TreeSource tree(v, true);
      try {
        if constexpr (is_unit<I>) {
          if (tree.kind() != Kind::Null) return;
          (out.*(def.member)).template emplace<I>();
        } else {
          (out.*(def.member)).template emplace<I>(codec<Alt<I>>::read(tree));
        }
        matched = true;
      } catch (const ReadError&) {
      }
    });
    if (!matched) s.fail("data did not match any variant of untagged enum " + std::string(def.name));
  }
};

template <class E>
  requires VariantEnumeration<E>
struct codec<E> : variant_enum_codec<E> {};

}  // namespace tidewharf::json
