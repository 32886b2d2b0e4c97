#pragma once

// The record machinery. A record is declared once, as a field table:
//
//   struct CreateVolumeParams { std::string name; std::optional<std::string> driver; };
//   template <> inline constexpr auto record<CreateVolumeParams> = record_def<CreateVolumeParams>(
//       "CreateVolumeParams",
//       field("name", &CreateVolumeParams::name),
//       field("driver", &CreateVolumeParams::driver));
//
// (inside namespace tidewharf::json). From the table alone:
//  - read_value<T>(tree): object form (members in the tree's key order,
//    unknown keys ignored, required fields tested after the last member in
//    declaration order), array form (field values by position), or the
//    type error expecting "struct Name";
//  - read_text<T>(text): the same straight from JSON text, in document
//    order, with duplicate-field errors, positions and the failing path;
//  - to_text / to_value / to_ordered: declaration order, or sorted keys;
//  - the schema hook (record_schema.hpp).
//
// Presence follows the member's type and the field's attributes:
//  - a plain member is required (absent: "missing field `x`"; in an array
//    it must be there);
//  - a std::optional member is optional: absent or null gives none; in an
//    array it must still be there (null when empty);
//  - .defaulted() / .defaulted([] { return v; }): absent (or missing at the
//    end of an array) takes the value the record's default constructor gives,
//    or the function's value; null is refused unless the member is optional.
// Further attributes: .schema_as("other") (the name the schema documents
// publish instead of the wire name), .alias("other") (a second wire name; both count as
// one field, so giving both is "duplicate field"), .skip_if_empty() (left
// out of the written object when none or empty; such a field publishes no
// schema default), .hide_default() (a defaulted field whose schema shows no
// default), .flatten() (an inner
// record whose fields stand in this record's object; such records have no
// array form), .with<Codec>() (read and written by another codec, e.g.
// usize_codec for a machine-word integer), .redact() (a secret: its errors
// name the kind of value that came, never the value). The wire name is the field's
// name: there is no automatic renaming. An adjacently tagged enumeration may
// be flattened too: its tag and content members stand in the record's object.
// Record attributes: .deny_unknown_fields() ("unknown field `x`, expected
// one of ..."), .then(&fn) (runs fn on every record read, for normalising),
// .describe("...") (the schema's "description").
// Field-less records: record_def<T>("Name") with no fields (any object, or
// the empty array). Unit records: unit_record_def<T>("Name") (only null).

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/describe.hpp"
#include "json/record_codec.hpp"
#include "json/record_error.hpp"
#include "json/record_schema.hpp"
#include "json/record_source.hpp"
#include "json/pull_reader.hpp"

namespace tidewharf::json {

struct no_record {};

// The field table of T; specialise it for each record.
template <class T>
inline constexpr auto record = no_record{};

namespace detail {

struct no_default {};
struct keep_default {};  // the value T{} gives

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <std::size_t N, class F>
constexpr void for_each_index(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) { (f.template operator()<I>(), ...); }(std::make_index_sequence<N>{});
}

}  // namespace detail

template <class T, class M, class C, class D = detail::no_default>
struct field_def {
  using owner = T;
  using member_type = M;
  using codec_type = C;

  std::string_view name;
  M T::*member;
  D make_default{};
  std::array<std::string_view, 4> aliases{};
  std::size_t alias_count = 0;
  bool skip_empty = false;
  bool flattened = false;
  bool redacted = false;
  std::string_view description{};
  bool default_unshown = false;
  std::string_view schema_key{};

  static constexpr bool has_default = !std::is_same_v<D, detail::no_default>;
  static constexpr bool is_optional = detail::is_optional<M>::value;

  template <class D2>
  constexpr field_def<T, M, C, D2> with_default(D2 d) const {
    return {name,     member,      d,           aliases,         alias_count, skip_empty,
            flattened, redacted,   description, default_unshown, schema_key};
  }
  constexpr auto defaulted() const { return with_default(detail::keep_default{}); }
  template <class F>
  constexpr auto defaulted(F make) const {
    return with_default(make);
  }
  constexpr field_def alias(std::string_view other) const {
    field_def f = *this;
    f.aliases[f.alias_count++] = other;
    return f;
  }
  constexpr field_def skip_if_empty() const {
    field_def f = *this;
    f.skip_empty = true;
    return f;
  }
  constexpr field_def flatten() const {
    field_def f = *this;
    f.flattened = true;
    return f;
  }
  // The member holds a secret: its reading errors name only the kind of
  // value that came, never the value.
  constexpr field_def redact() const {
    field_def f = *this;
    f.redacted = true;
    return f;
  }
  // The field's "description" in the schema.
  constexpr field_def describe(std::string_view text) const {
    field_def f = *this;
    f.description = text;
    return f;
  }
  // The name the schema documents publish for the field where it differs
  // from the name it is read and written with.
  constexpr field_def schema_as(std::string_view key) const {
    field_def f = *this;
    f.schema_key = key;
    return f;
  }
  // The field's name in the schema documents.
  constexpr std::string_view schema_name() const { return schema_key.empty() ? name : schema_key; }
  // A defaulted field whose schema publishes no "default" keyword.
  constexpr field_def hide_default() const {
    field_def f = *this;
    f.default_unshown = true;
    return f;
  }
  template <class C2>
  constexpr field_def<T, M, typename member_codec_of<M, C2>::type, D> with() const {
    return {name,      member,   make_default, aliases,         alias_count, skip_empty,
            flattened, redacted, description,  default_unshown, schema_key};
  }

  constexpr bool matches(std::string_view key) const {
    if (flattened) return false;
    if (key == name) return true;
    for (std::size_t i = 0; i < alias_count; ++i) {
      if (key == aliases[i]) return true;
    }
    return false;
  }

  // The value an absent field takes.
  M default_value() const {
    if constexpr (std::is_same_v<D, detail::keep_default>) {
      return T{}.*member;
    } else {
      return make_default();
    }
  }

  void set_default(T& out) const {
    if constexpr (std::is_same_v<D, detail::keep_default>) {
      (void)out;
    } else {
      out.*member = make_default();
    }
  }
};

template <class T, class M>
constexpr field_def<T, M, codec<M>> field(std::string_view name, M T::*member) {
  return {name, member};
}

template <class T, class... F>
struct record_def_t {
  using type = T;
  static constexpr std::size_t size = sizeof...(F);

  std::string_view name;
  std::tuple<F...> fields;
  bool deny_unknown = false;
  void (*after_read)(T&) = nullptr;
  bool has_after_read = false;
  std::string_view description{};

  // The record schema's "description".
  constexpr record_def_t describe(std::string_view text) const {
    record_def_t r = *this;
    r.description = text;
    return r;
  }
  constexpr record_def_t deny_unknown_fields() const {
    record_def_t r = *this;
    r.deny_unknown = true;
    return r;
  }
  constexpr record_def_t then(void (*fn)(T&)) const {
    record_def_t r = *this;
    r.after_read = fn;
    r.has_after_read = true;
    return r;
  }
};

template <class T, class... F>
constexpr record_def_t<T, F...> record_def(std::string_view name, F... fields) {
  return {name, std::tuple<F...>(fields...)};
}

template <class T>
struct unit_record_def_t {
  using type = T;
  std::string_view name;
  std::string_view description{};

  constexpr unit_record_def_t describe(std::string_view text) const {
    unit_record_def_t r = *this;
    r.description = text;
    return r;
  }
};

template <class T>
constexpr unit_record_def_t<T> unit_record_def(std::string_view name) {
  return {name};
}

template <class T>
concept Record = !std::is_same_v<std::remove_cvref_t<decltype(record<T>)>, no_record>;

template <class Def>
struct is_unit_def : std::false_type {};
template <class T>
struct is_unit_def<unit_record_def_t<T>> : std::true_type {};

template <class T>
concept UnitRecord = Record<T> && is_unit_def<std::remove_cvref_t<decltype(record<T>)>>::value;

// Rethrows an error met away from the source's own text at the source's place.
template <class S>
[[noreturn]] void rethrow_at(S& s, const ReadError& e) {
  if constexpr (S::is_text) {
    if (e.line() == 0) s.rethrow_here(e);
  }
  throw e;
}

template <class T>
struct unit_record_codec {
  static constexpr const auto& def = record<T>;
  static std::string expected() { return "unit struct " + std::string(def.name); }
  template <class S>
  static T read(S& s) {
    if (s.kind() != Kind::Null) wrong_type(s, expected());
    return T{};
  }
  static nlohmann::ordered_json write(const T&) { return nullptr; }
  static nlohmann::ordered_json schema(SchemaGenerator& g) {
    return g.reference(&def, def.name, [&g] { return own_schema(g); });
  }
  static nlohmann::ordered_json own_schema(SchemaGenerator&) {
    nlohmann::ordered_json s = {{"type", "null"}};
    if (!def.description.empty()) s["description"] = def.description;
    return s;
  }
};

template <class T>
struct record_codec {
  static constexpr const auto& def = record<T>;
  using Def = std::remove_cvref_t<decltype(def)>;
  static constexpr std::size_t N = Def::size;

  static constexpr bool has_flatten = [] {
    bool any = false;
    detail::for_each_index<N>([&]<std::size_t I>() { any = any || std::get<I>(def.fields).flattened; });
    return any;
  }();

  static std::string expected() { return "struct " + std::string(def.name); }
  static std::string array_expected() { return with_elements(expected(), N); }

  template <class S>
  static T read(S& s) {
    T out{};
    switch (s.kind()) {
      case Kind::Object: read_object(s, out); break;
      case Kind::Array:
        if constexpr (has_flatten) {
          wrong_type(s, expected());
        } else {
          read_array(s, out);
        }
        break;
      default: wrong_type(s, expected());
    }
    if constexpr (def.has_after_read) def.after_read(out);
    return out;
  }

  // The object form; also the members of a flattened or a variant record.
  template <class S>
  static void read_object(S& s, T& out) {
    std::array<bool, N + 1> seen{};
    // Only records with a flattened field keep members; the others need no
    // map (made on the first member kept).
    nlohmann::json kept;
    s.object([&](std::string_view key, auto& value) {
      const std::size_t idx = find(key);
      if (idx == N) {
        if constexpr (has_flatten) {
          // The kept members are a map: a second member that a flattened
          // field reads would silently replace the first.
          if (kept.contains(std::string(key)) && flattened_claims(key)) value.fail(duplicate_field(key));
          kept[std::string(key)] = value.take_value();
        } else if (def.deny_unknown) {
          value.fail(unknown_field(key, wire_names()));
        }
        return;
      }
      if (seen[idx]) value.fail(duplicate_field(name_at(idx)));
      seen[idx] = true;
      with_segment(key, [&] { read_field(idx, value, out); });
    });
    detail::for_each_index<N>([&]<std::size_t I>() {
      const auto& f = std::get<I>(def.fields);
      using F = std::remove_cvref_t<decltype(f)>;
      if (f.flattened) {
        if constexpr (requires { F::codec_type::read_object(s, out.*(f.member)); }) {
          if (kept.is_null()) kept = nlohmann::json::object();
          TreeSource inner(kept, true);
          try {
            F::codec_type::read_object(inner, out.*(f.member));
          } catch (const ReadError& e) {
            rethrow_at(s, e);
          }
        }
        return;
      }
      if (seen[I]) return;
      if constexpr (F::has_default) {
        f.set_default(out);
      } else if constexpr (F::is_optional) {
        out.*(f.member) = std::nullopt;
      } else {
        s.fail(missing_field(f.name));
      }
    });
  }

  // `expected` names the record in a too-short array's error; a variant of
  // an enumeration read in its array form names itself there.
  template <class S>
  static void read_array(S& s, T& out, std::string_view expected_text = {}) {
    const std::string expected = expected_text.empty() ? array_expected() : std::string(expected_text);
    s.array([&](auto& seq) {
      bool ended = false;
      detail::for_each_index<N>([&]<std::size_t I>() {
        const auto& f = std::get<I>(def.fields);
        using F = std::remove_cvref_t<decltype(f)>;
        auto* element = ended ? nullptr : seq.next();
        if (element) {
          with_segment(std::to_string(I), [&] { read_field(I, *element, out); });
          return;
        }
        ended = true;
        if constexpr (F::has_default) {
          f.set_default(out);
        } else {
          seq.fail_short(invalid_length(I, expected));
        }
      });
      seq.end_fixed();
    });
  }

  // Whether a member of this name is read by the record (flattened or not).
  static bool claims(std::string_view key) { return find(key) != N || flattened_claims(key); }

  static nlohmann::ordered_json write(const T& value) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    write_members(value, out);
    return out;
  }

  static void write_members(const T& value, nlohmann::ordered_json& out) {
    detail::for_each_index<N>([&]<std::size_t I>() {
      const auto& f = std::get<I>(def.fields);
      using C = typename std::remove_cvref_t<decltype(f)>::codec_type;
      if (f.flattened) {
        if constexpr (requires { C::write_members(value.*(f.member), out); }) C::write_members(value.*(f.member), out);
        return;
      }
      if (f.skip_empty && codec_empty<C>(value.*(f.member))) return;
      out[std::string(f.name)] = C::write(value.*(f.member));
    });
  }

  static nlohmann::ordered_json schema(SchemaGenerator& g) {
    return g.reference(&def, def.name, [&g] { return own_schema(g); });
  }

  static nlohmann::ordered_json own_schema(SchemaGenerator& g) {
    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    std::vector<std::string> required;
    add_schema_members(g, properties, required);
    std::sort(required.begin(), required.end());
    required.erase(std::unique(required.begin(), required.end()), required.end());
    nlohmann::ordered_json s = {{"type", "object"}};
    if (!def.description.empty()) s["description"] = def.description;
    if (!required.empty()) s["required"] = required;
    if (!properties.empty()) s["properties"] = properties;
    return s;
  }

  static void add_schema_members(SchemaGenerator& g, nlohmann::ordered_json& properties,
                                 std::vector<std::string>& required) {
    detail::for_each_index<N>([&]<std::size_t I>() {
      const auto& f = std::get<I>(def.fields);
      using F = std::remove_cvref_t<decltype(f)>;
      if (f.flattened) {
        if constexpr (requires { F::codec_type::add_schema_members(g, properties, required); }) {
          F::codec_type::add_schema_members(g, properties, required);
        }
        return;
      }
      nlohmann::ordered_json s = F::codec_type::schema(g);
      if (!f.description.empty() && s.is_object()) s["description"] = f.description;
      // A field left out of the written object while it holds its default
      // publishes no default, and neither does one marked so.
      if constexpr (F::has_default) {
        if (!f.skip_empty && !f.default_unshown && s.is_object()) {
          s["default"] = F::codec_type::write(f.default_value());
        }
      }
      properties[std::string(f.schema_name())] = std::move(s);
      if (!F::has_default && !F::is_optional) required.emplace_back(f.schema_name());
    });
  }

 private:
  static constexpr std::size_t find(std::string_view key) {
    std::size_t found = N;
    detail::for_each_index<N>([&]<std::size_t I>() {
      if (found == N && std::get<I>(def.fields).matches(key)) found = I;
    });
    return found;
  }

  static bool flattened_claims(std::string_view key) {
    bool any = false;
    detail::for_each_index<N>([&]<std::size_t I>() {
      using F = std::remove_cvref_t<decltype(std::get<I>(def.fields))>;
      if constexpr (requires { F::codec_type::claims(key); }) {
        if (std::get<I>(def.fields).flattened) any = any || F::codec_type::claims(key);
      }
    });
    return any;
  }

  static std::string_view name_at(std::size_t idx) {
    std::string_view out;
    detail::for_each_index<N>([&]<std::size_t I>() {
      if (I == idx) out = std::get<I>(def.fields).name;
    });
    return out;
  }

  static std::vector<std::string_view> wire_names() {
    std::vector<std::string_view> out;
    detail::for_each_index<N>([&]<std::size_t I>() {
      const auto& f = std::get<I>(def.fields);
      if (!f.flattened) out.push_back(f.name);
    });
    return out;
  }

  template <class S>
  static void read_field(std::size_t idx, S& value, T& out) {
    detail::for_each_index<N>([&]<std::size_t I>() {
      if (I != idx) return;
      const auto& f = std::get<I>(def.fields);
      using F = std::remove_cvref_t<decltype(f)>;
      if (!f.redacted) {
        out.*(f.member) = F::codec_type::read(value);
        return;
      }
      try {
        out.*(f.member) = F::codec_type::read(value);
      } catch (const Error&) {
        value.fail(invalid_type(kind_name(value.kind()), F::codec_type::expected()));
      }
    });
  }

  // The segment is made into text only for an error: a report of many
  // members reads them all without a copy of each name.
  template <class Fn>
  static void with_segment(std::string_view segment, Fn&& fn) {
    try {
      fn();
    } catch (ReadError& e) {
      e.prepend(std::string(segment));
      throw;
    } catch (const Error& e) {
      throw ReadError(e, {std::string(segment)});
    }
  }
};

template <Record T>
  requires(!UnitRecord<T>)
struct codec<T> : record_codec<T> {};

template <UnitRecord T>
struct codec<T> : unit_record_codec<T> {};

// ---- Entry points --------------------------------------------------------

// Reads T from a parsed value tree. Throws ReadError (no position).
template <class T, class C = codec<T>>
T read_value(const nlohmann::json& value) {
  TreeSource s(value);
  return C::read(s);
}

// Reads T from a value the reader itself had set aside (content read before
// its tag, kept members of a flattened record).
template <class T, class C = codec<T>>
T read_buffered(const nlohmann::json& value) {
  TreeSource s(value, true);
  return C::read(s);
}

// Reads T straight from JSON text. Throws ReadError whose what() ends with
// the position and whose path() names the failing member or element.
template <class T, class C = codec<T>>
T read_text(std::string_view text) {
  PullReader reader(text);
  try {
    TextSource s(reader);
    T out = C::read(s);
    s.finish();
    reader.finish();
    return out;
  } catch (const ReadError&) {
    throw;
  } catch (const Error& e) {
    throw ReadError(e, {});
  }
}

// Declaration order, as a value that keeps it.
template <class T, class C = codec<T>>
nlohmann::ordered_json to_ordered(const T& value) {
  return C::write(value);
}

// Sorted keys, as every value tree of the program.
nlohmann::json sorted(nlohmann::ordered_json value);

template <class T, class C = codec<T>>
nlohmann::json to_value(const T& value) {
  return sorted(C::write(value));
}

// Compact text in declaration order.
std::string compact_text(const nlohmann::ordered_json& value);

template <class T, class C = codec<T>>
std::string to_text(const T& value) {
  return compact_text(C::write(value));
}

// The root schema document of T (its own schema, titled, with its
// definitions); built anew on every call. The desktop program serves the
// insertion order, the daemon the byte order of names.
template <class T, class C = codec<T>>
nlohmann::ordered_json schema_document(std::string_view title, SchemaOrder order = SchemaOrder::Insertion) {
  SchemaGenerator g;
  nlohmann::ordered_json s;
  if constexpr (requires { C::own_schema(g); }) {
    s = C::own_schema(g);
  } else {
    s = C::schema(g);
  }
  return root_document(title, std::move(s), g, order);
}

// The same, titled with the record's own name.
template <class T, class C = codec<T>>
nlohmann::ordered_json schema_document(SchemaOrder order = SchemaOrder::Insertion) {
  return schema_document<T, C>(C::def.name, order);
}

}  // namespace tidewharf::json
