#include "core/k8s/yaml_text.hpp"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <string_view>

namespace tidewharf::core::k8s {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Whether a plain scalar of this text could be read as something other
// than a string by a YAML 1.2 or a YAML 1.1 reader: empty, a null or
// boolean word of either, the merge key, or anything that starts like a
// number (an integer, float, octal, sexagesimal or date of YAML 1.1
// included). What the emitter must quote for the syntax ("- a", "#a",
// " x") it quotes by itself.
bool needs_quotes(const std::string& text) {
  if (text.empty()) return true;
  static constexpr std::array<std::string_view, 13> words = {"null", "~",   "true", "false", "yes", "no", "on",
                                                             "off",  "y",   "n",    ".nan",  "<<",  "="};
  const std::string low = lowered(text);
  if (std::find(words.begin(), words.end(), low) != words.end()) return true;
  std::string_view rest(low);
  if (rest[0] == '-' || rest[0] == '+') rest.remove_prefix(1);
  if (rest == ".inf") return true;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return !rest.empty() && (digit(rest[0]) || (rest.size() > 1 && rest[0] == '.' && digit(rest[1])));
}

void emit_string(YAML::Emitter& out, const std::string& text) {
  if (needs_quotes(text)) out << YAML::DoubleQuoted;
  out << text;
}

template <class Json>
void emit(YAML::Emitter& out, const Json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      out << YAML::BeginMap;
      for (const auto& [key, member] : value.items()) {
        out << YAML::Key;
        emit_string(out, key);
        out << YAML::Value;
        emit(out, member);
      }
      out << YAML::EndMap;
      break;
    case nlohmann::json::value_t::array:
      out << YAML::BeginSeq;
      for (const auto& item : value) emit(out, item);
      out << YAML::EndSeq;
      break;
    case nlohmann::json::value_t::string: emit_string(out, value.template get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::boolean: out << value.template get<bool>(); break;
    case nlohmann::json::value_t::number_integer: out << value.template get<std::int64_t>(); break;
    case nlohmann::json::value_t::number_unsigned: out << value.template get<std::uint64_t>(); break;
    case nlohmann::json::value_t::number_float: out << value.template get<double>(); break;
    default: out << YAML::Null; break;
  }
}

template <class Json>
std::string emitted(const Json& value) {
  YAML::Emitter out;
  out.SetBoolFormat(YAML::TrueFalseBool);
  emit(out, value);
  if (!out.good()) throw std::runtime_error(out.GetLastError());
  return out.c_str();
}

}  // namespace

std::string yaml_text(const nlohmann::json& value) { return emitted(value); }
std::string yaml_text(const nlohmann::ordered_json& value) { return emitted(value); }

}  // namespace tidewharf::core::k8s
