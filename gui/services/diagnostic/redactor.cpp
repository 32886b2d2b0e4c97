#include "gui/services/diagnostic/redactor.hpp"

#include <re2/re2.h>

#include "gui/services/diagnostic/types.hpp"

namespace tidewharf::gui::services::diagnostic {

namespace {

// Compiled on first use, once, and kept for the process. RE2 folds case
// the Unicode way for (?i), as the pattern asks.
const re2::RE2& sensitive_key_re() {
  static const re2::RE2 re("(?i)(TOKEN|PASSWORD|SECRET|KEY|CREDENTIAL|AUTH)");
  if (!re.ok()) throw std::logic_error("valid sensitive key regex");
  return re;
}

}  // namespace

bool is_sensitive_key(const std::string& key) { return re2::RE2::PartialMatch(key, sensitive_key_re()); }

RedactedEnv redact_env(const std::vector<std::string>& entries) {
  RedactedEnv out;
  out.entries.reserve(entries.size());
  for (const std::string& entry : entries) {
    const auto eq = entry.find('=');
    if (eq == std::string::npos || !is_sensitive_key(entry.substr(0, eq))) {
      out.entries.push_back(entry);
      continue;
    }
    out.entries.push_back(entry.substr(0, eq + 1) + kRedactedValue);
    out.count = add_clamped(out.count, 1);
  }
  return out;
}

}  // namespace tidewharf::gui::services::diagnostic
