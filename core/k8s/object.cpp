/*
 * Reads typed values out of a Kubernetes JSON tree through small views that point into it and own
 * nothing. operator[] walks down one member at a time; once a step finds nothing, the view is
 * absent and further steps stay absent, so a caller tests only the end of a chain. The readers
 * give none, a fallback or an empty result for an absent view, and throw through wrong() when the
 * JSON type does not fit. The tree must outlive its views and stay unchanged while they are in
 * use.
 */
#include "core/k8s/object.hpp"

#include <limits>

#include "core/error/core_api_error.hpp"

namespace tidewharf::core::k8s {

namespace {

// The kind of value that came, never the value: it may be a secret's.
std::string_view kind_text(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "an integer";
    case nlohmann::json::value_t::number_float: return "a floating-point number";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    default: return "null";
  }
}

}  // namespace

// Dereferences value_, so a caller must have ruled out an absent view first. The message carries
// the field's own name, not its path.
void Field::wrong(std::string_view expected) const {
  throw error::CoreApiError::other("failed to decode Kubernetes object: `" + std::string(name_) + "` is " +
                                   std::string(kind_text(*value_)) + ", expected " +
                                   std::string(expected));
}

void Field::expect_object() const {
  // An absent view passes, which lets a lookup chain run on through missing parents.
  if (value_ && !value_->is_object()) wrong("an object");
}

Field Field::operator[](std::string_view key) const {
  expect_object();
  if (!value_) return Field{};
  const auto it = value_->find(key);
  if (it == value_->end()) return Field{};
  // The name is taken from the key stored in the tree, because `key` may be a temporary that dies
  // before the view does. A null member becomes absent in the constructor, just like a missing
  // one.
  return Field(*it, it.key());
}

std::optional<std::string> Field::str() const {
  if (!value_) return std::nullopt;
  if (!value_->is_string()) wrong("a string");
  return value_->get<std::string>();
}

std::string Field::str_or(std::string_view fallback) const {
  auto s = str();
  // The fallback covers absence only: a present empty string is kept, and a wrong type has already
  // thrown in str().
  return s ? std::move(*s) : std::string(fallback);
}

std::optional<bool> Field::boolean() const {
  if (!value_) return std::nullopt;
  if (!value_->is_boolean()) wrong("a boolean");
  return value_->get<bool>();
}

bool Field::bool_or(bool fallback) const { return boolean().value_or(fallback); }

std::optional<std::int64_t> Field::i64() const {
  if (!value_) return std::nullopt;
  if (value_->is_number_integer()) {
    // is_number_integer() also holds for unsigned values, and one above the signed maximum, such
    // as 9223372036854775808, would turn negative in the conversion below.
    if (value_->is_number_unsigned() &&
        value_->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      wrong("a 64-bit integer");
    }
    return value_->get<std::int64_t>();
  }
  wrong("an integer");
}

std::optional<std::int32_t> Field::i32() const {
  const auto v = i64();
  if (!v) return std::nullopt;
  // Refuses instead of truncating: 2147483648 would otherwise become -2147483648.
  if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max()) {
    wrong("a 32-bit integer");
  }
  return static_cast<std::int32_t>(*v);
}

std::int32_t Field::i32_or(std::int32_t fallback) const { return i32().value_or(fallback); }

std::optional<std::string> Field::int_or_string() const {
  if (!value_) return std::nullopt;
  if (value_->is_string()) return value_->get<std::string>();
  // The dereference cannot meet an empty optional, since absence returned above and i64() throws
  // on anything but an integer.
  return std::to_string(*i64());
}

std::vector<Field> Field::items() const {
  std::vector<Field> out;
  if (!value_) return out;
  if (!value_->is_array()) wrong("an array");
  out.reserve(value_->size());
  // Elements carry the array's name, so an error inside one names the array. A null element
  // becomes an absent view but still takes its place.
  for (const auto& e : *value_) out.emplace_back(e, name_);
  return out;
}

std::size_t Field::size() const {
  if (!value_) return 0;
  if (!value_->is_array() && !value_->is_object()) wrong("an array");
  return value_->size();
}

StringMap Field::string_map() const { return opt_string_map().value_or(StringMap{}); }

std::optional<StringMap> Field::opt_string_map() const {
  expect_object();
  if (!value_) return std::nullopt;
  StringMap out;
  // A null value keeps its key and reads as ""; any other non-string throws under the name of that
  // key.
  for (const auto& [k, v] : value_->items()) out.emplace(k, Field(v, k).str_or());
  return out;
}

std::vector<std::string> Field::strings() const {
  std::vector<std::string> out;
  for (const auto& e : items()) out.push_back(e.str_or());
  return out;
}

std::vector<std::string> Field::keys() const {
  expect_object();
  std::vector<std::string> out;
  if (!value_) return out;
  for (const auto& [k, v] : value_->items()) out.push_back(k);
  return out;
}

}  // namespace tidewharf::core::k8s

namespace tidewharf::core::k8s {

std::vector<StringPair> sorted_string_pairs(const StringMap& map) {
  // std::map already holds its keys in byte order.
  return {map.begin(), map.end()};
}

}  // namespace tidewharf::core::k8s
