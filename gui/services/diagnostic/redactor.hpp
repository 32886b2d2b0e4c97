#pragma once

// The environment redaction of a bundle's inspect documents: an entry
// whose key (the text before its first "=") looks secret keeps its key and
// gets "***REDACTED***" as its value.

#include <cstdint>
#include <string>
#include <vector>

namespace tidewharf::gui::services::diagnostic {

inline constexpr const char* kRedactedValue = "***REDACTED***";

struct RedactedEnv {
  std::vector<std::string> entries;
  std::uint32_t count = 0;  // entries replaced
};

RedactedEnv redact_env(const std::vector<std::string>& entries);

// Whether a key matches the sensitive-key pattern.
bool is_sensitive_key(const std::string& key);

}  // namespace tidewharf::gui::services::diagnostic
