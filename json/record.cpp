#include "json/record.hpp"

#include "json/writer.hpp"

namespace tidewharf::json {

nlohmann::json sorted(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
      nlohmann::json out = nlohmann::json::object();
      for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = sorted(it.value());
      return out;
    }
    case nlohmann::ordered_json::value_t::array: {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& e : value) out.push_back(sorted(e));
      return out;
    }
    case nlohmann::ordered_json::value_t::boolean: return value.get<bool>();
    case nlohmann::ordered_json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case nlohmann::ordered_json::value_t::number_integer: return value.get<std::int64_t>();
    case nlohmann::ordered_json::value_t::number_float: return value.get<double>();
    case nlohmann::ordered_json::value_t::string: return value.get<std::string>();
    default: return nullptr;
  }
}

std::string compact_text(const nlohmann::ordered_json& value) { return write(value); }

}  // namespace tidewharf::json
