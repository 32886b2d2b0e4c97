#include "core/apps/policy_document.hpp"

#include <string>
#include <unordered_set>
#include <vector>

#include <yaml-cpp/yaml.h>

namespace tidewharf::core::apps {

namespace {

constexpr std::size_t socket_rule = 1;
constexpr std::size_t unconfined_rule = 7;
// Deeper than any compose document goes; a walk stops there.
constexpr int max_depth = 256;

// Resolves "." and ".." and doubled slashes of an absolute path without
// touching the file system.
std::string lexically_normal(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t i = 0;
  while (i <= path.size()) {
    const std::size_t end = std::min(path.find('/', i), path.size());
    const std::string_view segment = path.substr(i, end - i);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    i = end + 1;
  }
  std::string out;
  for (const auto& s : segments) {
    out += '/';
    out += s;
  }
  return out.empty() ? "/" : out;
}

// Whether any absolute path in the text (a short volume, a mount's
// "source=" piece) names the socket once normalised.
bool names_socket(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = std::min(text.find_first_of(":,= \t\n", i), text.size());
    const std::string_view piece = text.substr(i, end - i);
    if (!piece.empty() && piece.front() == '/' && is_docker_socket_path(lexically_normal(piece))) return true;
    i = end + 1;
  }
  return false;
}

class DocumentScan {
 public:
  DocumentScan(const ComposeVariables& variables, RuleHits& hits) : variables_(variables), hits_(hits) {}

  void walk(const YAML::Node& node, int depth) {
    if (depth > max_depth || !node.IsDefined()) return;
    switch (node.Type()) {
      case YAML::NodeType::Scalar: scalar(node.Scalar()); break;
      case YAML::NodeType::Sequence:
        if (!first_visit(node)) return;
        for (const auto& element : node) walk(element, depth + 1);
        break;
      case YAML::NodeType::Map:
        if (!first_visit(node)) return;
        for (const auto& entry : node) member(entry.first, entry.second, depth);
        break;
      default: break;
    }
  }

 private:
  // An alias is the node it names: each node is walked once, so a document
  // of nested aliases costs no more than its text.
  bool first_visit(const YAML::Node& node) {
    return visited_.insert(static_cast<long long>(node.Mark().pos) * 2 + (node.IsMap() ? 1 : 0)).second;
  }

  std::string value_text(const YAML::Node& node) const { return interpolate_compose(node.Scalar(), variables_); }

  void scalar(const std::string& raw) {
    // Only the rules that are not tied to a key at the start of a line: a
    // string that merely holds "privileged: true" sets nothing.
    const std::string text = interpolate_compose(raw, variables_);
    if (!hits_[socket_rule] && (text_rule_matches(socket_rule, text) || names_socket(text))) hits_[socket_rule] = true;
    if (!hits_[unconfined_rule] && text_rule_matches(unconfined_rule, text)) hits_[unconfined_rule] = true;
  }

  void member(const YAML::Node& key, const YAML::Node& value, int depth) {
    walk(key, depth + 1);
    walk(value, depth + 1);
    // A merge key's mappings were walked above as this mapping's own
    // members would be.
    if (!key.IsScalar() || key.Scalar() == "<<") return;
    // The member as one block-style line, so the text rules read it as they
    // read a block document: the quoting and flow style are gone.
    std::string line = key.Scalar();
    line += ':';
    if (value.IsScalar()) {
      line += ' ';
      line += value_text(value);
    }
    add_text_hits(line, hits_);
  }

  const ComposeVariables& variables_;
  RuleHits& hits_;
  std::unordered_set<long long> visited_;
};

}  // namespace

void add_document_hits(std::string_view text, const ComposeVariables& variables, RuleHits& hits) {
  std::vector<YAML::Node> documents;
  try {
    documents = YAML::LoadAll(std::string(text));
  } catch (const YAML::Exception&) {
    // Not YAML (nor JSON): the text rules alone judge it.
    return;
  }
  DocumentScan scan(variables, hits);
  for (const auto& document : documents) scan.walk(document, 0);
}

}  // namespace tidewharf::core::apps
