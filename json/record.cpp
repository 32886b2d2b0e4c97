/*
 * Rebuilds insertion-ordered JSON trees as key-sorted ones, recursing once per nesting level, and
 * passes ordered trees to the text writer unsorted.
 */
#include "json/record.hpp"

#include "json/writer.hpp"

namespace tidewharf::json {

nlohmann::json sorted(nlohmann::ordered_json value) {
  // Taken by value so that strings and subtrees move instead of being
  // copied: a listing's answer passes through here once per record.
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
      nlohmann::json out = nlohmann::json::object();
      auto& members = out.get_ref<nlohmann::json::object_t&>();
      for (auto& [key, member] : value.get_ref<nlohmann::ordered_json::object_t&>()) {
        // The std::map behind nlohmann::json does the sorting: {"b":1,"a":2} comes out as a, b.
        // The key is copied; only the member moves.
        members.insert_or_assign(key, sorted(std::move(member)));
      }
      return out;
    }
    case nlohmann::ordered_json::value_t::array: {
      nlohmann::json out = nlohmann::json::array();
      auto& elements = out.get_ref<nlohmann::json::array_t&>();
      auto& source = value.get_ref<nlohmann::ordered_json::array_t&>();
      elements.reserve(source.size());
      // Elements keep their positions; only objects inside them are reordered.
      for (auto& e : source) elements.push_back(sorted(std::move(e)));
      return out;
    }
    case nlohmann::ordered_json::value_t::boolean: return value.get<bool>();
    // Each number kind is copied through its own type, so 18446744073709551615 stays exact instead
    // of passing through a signed integer or a double.
    case nlohmann::ordered_json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case nlohmann::ordered_json::value_t::number_integer: return value.get<std::int64_t>();
    case nlohmann::ordered_json::value_t::number_float: return value.get<double>();
    case nlohmann::ordered_json::value_t::string: return std::move(value.get_ref<std::string&>());
    // Null lands here, and so would binary or discarded values, which also become null.
    default: return nullptr;
  }
}

std::string compact_text(const nlohmann::ordered_json& value) { return write(value); }

}  // namespace tidewharf::json
