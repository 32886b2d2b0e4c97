#pragma once

// Records read from a URL query string ("containerId=web&cols=80"): the
// pairs are split at "&" and at their first "=", both halves URL-form
// decoded (percent escapes, "+" as a blank), then read as the members of
// one object. A pair whose key names no field is skipped unread; a field
// given twice is the duplicate-field error; missing fields are reported in
// declared order, as for every record. Every value is text, except that an
// integer field's value that is written as a whole number is read as that
// number (so its range is checked as for any integer).

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/record_error.hpp"

namespace tidewharf::json {

// "+" as a blank and %XX escapes decoded; a broken escape stays as written.
std::string decode_form_component(std::string_view text);

// The query's pairs, decoded, in order (empty pairs left out).
std::vector<std::pair<std::string, std::string>> decode_query_pairs(std::string_view query);

// A whole number ("80", "-1") as a JSON integer; any other text as a string.
nlohmann::json query_integer(const std::string& text);

namespace detail {
template <class M>
struct query_integer_field : std::bool_constant<std::is_integral_v<M> && !std::is_same_v<M, bool>> {};
template <class M>
struct query_integer_field<std::optional<M>> : query_integer_field<M> {};
}  // namespace detail

// Reads T from a query string (without the "?"). Throws ReadError.
template <class T, class C = codec<T>>
T read_query(std::string_view query) {
  constexpr const auto& def = record<T>;
  constexpr std::size_t N = std::remove_cvref_t<decltype(def)>::size;
  nlohmann::json members = nlohmann::json::object();
  for (auto& pair : decode_query_pairs(query)) {
    const auto& key = pair.first;
    auto& value = pair.second;
    bool known = false;
    bool integer = false;
    detail::for_each_index<N>([&]<std::size_t I>() {
      const auto& f = std::get<I>(def.fields);
      if (f.name != key) return;
      known = true;
      integer = detail::query_integer_field<typename std::remove_cvref_t<decltype(f)>::member_type>::value;
    });
    if (!known) continue;
    if (members.contains(key)) throw ReadError(duplicate_field(key));
    members[key] = integer ? query_integer(value) : nlohmann::json(std::move(value));
  }
  return read_value<T, C>(members);
}

}  // namespace tidewharf::json
