#pragma once

// The policy rules tested on the parsed compose document, beside the text
// rules: the text rules see only block-style keys at the start of a line.

#include <array>
#include <cstddef>
#include <string_view>

#include "core/apps/policy.hpp"

namespace tidewharf::core::apps {

inline constexpr std::size_t policy_rule_count = 9;
// One flag per rule of policy_rules(), in table order.
using RuleHits = std::array<bool, policy_rule_count>;

// The text rules on the whole text.
void add_text_hits(std::string_view text, RuleHits& hits);
// Whether one rule's text pattern occurs in the text.
bool text_rule_matches(std::size_t rule, std::string_view text);

// The same rules on the parsed document, its scalars interpolated with the
// variables; a text that does not parse adds nothing.
void add_document_hits(std::string_view text, const ComposeVariables& variables, RuleHits& hits);

}  // namespace tidewharf::core::apps
