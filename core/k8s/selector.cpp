/*
 * Renders a label selector as text in three ways. All three start with the matchLabels terms, then
 * go through matchExpressions in the order given and join the terms with commas. They differ in
 * how they spell an operator, what they do with one they don't know, and what they return when
 * there is no term.
 */
#include "core/k8s/selector.hpp"

namespace tidewharf::core::k8s {
namespace {

// The term of the operators both the workload and the policy texts know;
// none for any other.
std::optional<std::string> common_expression_term(const std::string& key, const std::string& op,
                                                  const std::string& values) {
  // For key tier and values a,b this gives "tier in (a,b)"; without values the brackets stay, as
  // in "tier in ()".
  if (op == "In") return key + " in (" + values + ")";
  if (op == "NotIn") return key + " notin (" + values + ")";
  if (op == "Exists") return key;
  if (op == "DoesNotExist") return "!" + key;
  return std::nullopt;
}

}  // namespace

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The separator goes before each part but the first, so one part stands bare and an empty list
    // gives an empty string.
    if (i) out.append(separator);
    out += parts[i];
  }
  return out;
}

std::vector<std::string> match_label_terms(const Field& selector) {
  std::vector<std::string> terms;
  for (const auto& [key, value] : selector["matchLabels"].string_map()) terms.push_back(key + "=" + value);
  return terms;
}

std::string joined_values(const Field& expression) { return join(expression["values"].strings(), ","); }

std::optional<std::string> format_label_selector(const Field& selector) {
  if (!selector) return std::nullopt;
  auto terms = match_label_terms(selector);
  for (const Field& e : selector["matchExpressions"].items()) {
    auto term = common_expression_term(e["key"].str_or(), e["operator"].str_or(), joined_values(e));
    // An expression with any other operator adds no term: a lone Gt leaves the list empty, and the
    // function returns none.
    if (term) terms.push_back(std::move(*term));
  }
  if (terms.empty()) return std::nullopt;
  return join(terms, ",");
}

std::string format_prefixed_selector(const Field& selector, std::string_view prefix) {
  auto terms = match_label_terms(selector);
  for (const Field& e : selector["matchExpressions"].items()) {
    const std::string key = e["key"].str_or(), op = e["operator"].str_or(), values = joined_values(e);
    auto term = common_expression_term(key, op, values);
    // An unknown operator is shown as written: key n, operator Gt and value 3 give "n Gt (3)".
    terms.push_back(term ? std::move(*term) : key + " " + op + " (" + values + ")");
  }
  return std::string(prefix) + ":" + (terms.empty() ? "*" : join(terms, ","));
}

std::string disruption_budget_selector(const Field& selector) {
  auto terms = match_label_terms(selector);
  for (const Field& e : selector["matchExpressions"].items()) {
    const std::string key = e["key"].str_or(), op = e["operator"].str_or(), values = joined_values(e);
    // The brackets depend on the values and not on the operator, so Exists gives "gpu Exists" and
    // an In without values gives "k In".
    terms.push_back(values.empty() ? key + " " + op : key + " " + op + " (" + values + ")");
  }
  return terms.empty() ? "{}" : join(terms, ",");
}

}  // namespace tidewharf::core::k8s
