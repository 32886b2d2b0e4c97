/*
 * Loads YAML text with yaml-cpp and turns each document into JSON, node by node. Quoting decides
 * the type of a scalar: plain ones may become null, booleans or numbers, the others stay strings.
 * Documents that come out null are skipped, and Lists are replaced by their items.
 */
#include "testing/kube_api/yaml.hpp"

#include <yaml-cpp/yaml.h>

#include <charconv>
#include <regex>
#include <stdexcept>

namespace tidewharf::testing::kube_api {
namespace {

// A plain (unquoted) scalar takes the YAML 1.2 core schema's types.
nlohmann::json plain_scalar(const std::string& text) {
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL")
    return nullptr;
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  static const std::regex integer("[-+]?[0-9]+");
  static const std::regex real("[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?");
  if (std::regex_match(text, integer)) {
    std::int64_t value = 0;
    // from_chars refuses a leading plus, so "+5" is read from the 5.
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
    // An integer too big for 64 bits falls through to the real pattern, which matches it too, and
    // becomes a double.
    if (ec == std::errc() && end == text.data() + text.size()) return value;
  }
  if (std::regex_match(text, real)) return std::stod(text);
  return text;
}

nlohmann::json to_json(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
      return nullptr;
    case YAML::NodeType::Scalar:
      // yaml-cpp tags a plain scalar "?" and a quoted one "!", so 8080 becomes a number while
      // "8080" in quotes stays a string.
      return node.Tag() == "?" ? plain_scalar(node.Scalar()) : nlohmann::json(node.Scalar());
    case YAML::NodeType::Sequence: {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& item : node) out.push_back(to_json(item));
      return out;
    }
    case YAML::NodeType::Map: {
      nlohmann::json out = nlohmann::json::object();
      // JSON keys are strings, so a key such as 80 is taken as the text "80".
      for (const auto& entry : node) out[entry.first.as<std::string>()] = to_json(entry.second);
      return out;
    }
  }
  return nullptr;
}

}  // namespace

std::vector<nlohmann::json> parse_yaml_documents(const std::string& text) {
  std::vector<YAML::Node> docs;
  try {
    docs = YAML::LoadAll(text);
  } catch (const YAML::Exception& e) {
    throw std::runtime_error(std::string("bad YAML: ") + e.what());
  }
  std::vector<nlohmann::json> out;
  for (const auto& doc : docs) {
    nlohmann::json value = to_json(doc);
    // An empty document, as between two "---" lines, is passed over before the object check would
    // reject it.
    if (value.is_null()) continue;
    if (!value.is_object()) throw std::runtime_error("a document is not an object");
    if (value.value("kind", "") == "List" && value.contains("items")) {
      for (auto& item : value["items"]) out.push_back(std::move(item));
    } else {
      out.push_back(std::move(value));
    }
  }
  return out;
}

}  // namespace tidewharf::testing::kube_api
