#include "testing/kube_api/selectors.hpp"

#include <algorithm>
#include <map>

#include "testing/kube_api/resources.hpp"
#include "testing/kube_api/status.hpp"

namespace tidewharf::testing::kube_api {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Splits on commas outside parentheses.
std::vector<std::string_view> label_terms(std::string_view text) {
  std::vector<std::string_view> terms;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '(') ++depth;
    if (i < text.size() && text[i] == ')') --depth;
    if (i == text.size() || (text[i] == ',' && depth == 0)) {
      terms.push_back(trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  return terms;
}

ApiError selector_error(std::string_view text, const std::string& why) {
  return bad_request("unable to parse requirement: " + why + " in \"" + std::string(text) + "\"");
}

std::vector<std::string> value_set(std::string_view inside) {
  std::vector<std::string> values;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= inside.size(); ++i) {
    if (i == inside.size() || inside[i] == ',') {
      values.emplace_back(trim(inside.substr(start, i - start)));
      start = i + 1;
    }
  }
  return values;
}

Requirement label_requirement(std::string_view term) {
  if (term.empty()) throw selector_error(term, "empty requirement");
  if (term.front() == '!')
    return {std::string(trim(term.substr(1))), Requirement::Op::NotExists, {}};
  for (auto [word, op] :
       {std::pair{" notin ", Requirement::Op::NotIn}, std::pair{" in ", Requirement::Op::In}}) {
    auto at = term.find(word);
    if (at == std::string_view::npos) continue;
    auto rest = trim(term.substr(at + std::string_view(word).size()));
    if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')')
      throw selector_error(term, "expected a set");
    return {std::string(trim(term.substr(0, at))), op, value_set(rest.substr(1, rest.size() - 2))};
  }
  for (auto [sign, op] :
       {std::pair{"!=", Requirement::Op::NotEquals}, std::pair{"==", Requirement::Op::Equals},
        std::pair{"=", Requirement::Op::Equals}}) {
    auto at = term.find(sign);
    if (at == std::string_view::npos) continue;
    return {std::string(trim(term.substr(0, at))),
            op,
            {std::string(trim(term.substr(at + std::string_view(sign).size())))}};
  }
  return {std::string(term), Requirement::Op::Exists, {}};
}

// The fields each kind selects on beyond metadata.name and metadata.namespace.
const std::map<std::string, std::vector<std::string>>& kind_fields() {
  static const std::map<std::string, std::vector<std::string>> fields = {
      {"Pod",
       {"spec.nodeName", "spec.restartPolicy", "spec.schedulerName", "spec.serviceAccountName",
        "status.phase", "status.podIP", "status.nominatedNodeName"}},
      {"Event",
       {"involvedObject.kind", "involvedObject.namespace", "involvedObject.name",
        "involvedObject.uid", "involvedObject.apiVersion", "involvedObject.resourceVersion",
        "involvedObject.fieldPath", "reason", "reportingComponent", "source", "type"}},
      {"Node", {"spec.unschedulable"}},
      {"Secret", {"type"}},
      {"Namespace", {"status.phase"}},
      {"ReplicaSet", {"status.replicas"}},
      {"Job", {"status.successful"}},
  };
  return fields;
}

bool selectable(const Resource& resource, const std::string& field) {
  if (field == "metadata.name" || field == "metadata.namespace") return true;
  auto it = kind_fields().find(resource.kind);
  return it != kind_fields().end() &&
         std::find(it->second.begin(), it->second.end(), field) != it->second.end();
}

// A field's text as a selector compares it: absent is "", booleans and
// numbers in their plain form. Events select on "source" by component.
std::string field_text(const nlohmann::json& object, const std::string& field) {
  std::string path = field == "source" ? "source.component" : field;
  const nlohmann::json* at = &object;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto dot = path.find('.', start);
    std::string part =
        path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!at->is_object() || !at->contains(part)) return "";
    at = &(*at)[part];
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (at->is_string()) return at->get<std::string>();
  if (at->is_null()) return "";
  return at->dump();
}

// Splits on the first unescaped operator and unescapes the value.
Requirement field_requirement(std::string_view term) {
  for (std::size_t i = 0; i < term.size(); ++i) {
    if (term[i] == '\\') {
      ++i;
      continue;
    }
    Requirement::Op op = Requirement::Op::Equals;
    std::size_t width = 0;
    if (term.substr(i, 2) == "!=") {
      op = Requirement::Op::NotEquals;
      width = 2;
    } else if (term.substr(i, 2) == "==") {
      width = 2;
    } else if (term[i] == '=') {
      width = 1;
    } else {
      continue;
    }
    std::string value;
    for (std::size_t j = i + width; j < term.size(); ++j) {
      if (term[j] == '\\') {
        if (j + 1 >= term.size() ||
            (term[j + 1] != '\\' && term[j + 1] != ',' && term[j + 1] != '=')) {
          throw bad_request("invalid field selector: invalid escape sequence");
        }
        ++j;
      } else if (term[j] == '=') {
        throw bad_request("invalid field selector: invalid value: unescaped \"=\"");
      }
      value += term[j];
    }
    return {std::string(trim(term.substr(0, i))), op, {value}};
  }
  throw bad_request("invalid field selector: '" + std::string(term) + "' is not a selector");
}

bool requirement_holds(const Requirement& r, bool present, const std::string& value) {
  switch (r.op) {
    case Requirement::Op::Equals:
      return present && value == r.values.front();
    case Requirement::Op::NotEquals:
      return !present || value != r.values.front();
    case Requirement::Op::In:
      return present && std::find(r.values.begin(), r.values.end(), value) != r.values.end();
    case Requirement::Op::NotIn:
      return !present || std::find(r.values.begin(), r.values.end(), value) == r.values.end();
    case Requirement::Op::Exists:
      return present;
    case Requirement::Op::NotExists:
      return !present;
  }
  return false;
}

}  // namespace

Selector parse_label_selector(std::string_view text) {
  Selector selector;
  if (trim(text).empty()) return selector;
  for (auto term : label_terms(text)) {
    Requirement r = label_requirement(term);
    if (r.key.empty()) throw selector_error(term, "empty key");
    selector.push_back(std::move(r));
  }
  return selector;
}

Selector parse_field_selector(std::string_view text, const Resource& resource) {
  Selector selector;
  if (trim(text).empty()) return selector;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '\\') {
      ++i;
      continue;
    }
    if (i == text.size() || text[i] == ',') {
      Requirement r = field_requirement(text.substr(start, i - start));
      if (!selectable(resource, r.key)) throw bad_request("field label not supported: " + r.key);
      selector.push_back(std::move(r));
      start = i + 1;
    }
  }
  return selector;
}

bool matches_labels(const Selector& selector, const nlohmann::json& object) {
  const auto& meta = object.value("metadata", nlohmann::json::object());
  const auto labels = meta.value("labels", nlohmann::json::object());
  return std::all_of(selector.begin(), selector.end(), [&](const Requirement& r) {
    bool present = labels.contains(r.key) && labels[r.key].is_string();
    return requirement_holds(r, present, present ? labels[r.key].get<std::string>() : "");
  });
}

bool matches_fields(const Selector& selector, const nlohmann::json& object) {
  return std::all_of(selector.begin(), selector.end(), [&](const Requirement& r) {
    return requirement_holds(r, true, field_text(object, r.key));
  });
}

}  // namespace tidewharf::testing::kube_api
