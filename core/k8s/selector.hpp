#pragma once

// The three texts of a label selector. They differ on purpose: the
// workload details pass theirs to the cluster as a label selector (so an
// operator it cannot express is left out), the network policy rows show
// every expression, and the disruption-budget rows copy the operator as
// the cluster wrote it.

#include <optional>
#include <string>

#include "core/k8s/object.hpp"

namespace tidewharf::core::k8s {

// "app=web,env notin (dev,test),!legacy"; none for an absent selector or
// one without usable terms.
std::optional<std::string> format_label_selector(const Field& selector);

// "pod:app=web,tier in (a,b)", or "pod:*" without terms.
std::string format_prefixed_selector(const Field& selector, std::string_view prefix);

// "app=web,tier In (a,b)", "{}" without terms.
std::string disruption_budget_selector(const Field& selector);

// "k=v" for each matchLabels entry in byte order of the keys.
std::vector<std::string> match_label_terms(const Field& selector);

// The values of an expression joined with ",".
std::string joined_values(const Field& expression);

std::string join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace tidewharf::core::k8s
