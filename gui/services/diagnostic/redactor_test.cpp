/*
 * Feeds a table of environment entries through redact_env in one call and compares the output by
 * position, so order and length are checked along with the replaced values.
 */
#include "gui/services/diagnostic/redactor.hpp"

#include <gtest/gtest.h>

namespace tidewharf::gui::services::diagnostic {
namespace {

TEST(RedactEnv, ReplacesValuesOfSecretLookingKeysOnly) {
  struct Case {
    std::string entry;
    std::string written;
  };
  // The key pattern matches anywhere in the key, hence MONKEY and AUTHOR. An entry without "=" or
  // with an empty key stays as it is, and a secret word in the value alone does not count.
  const std::vector<Case> cases = {
      {"DB_PASSWORD=hunter2", "DB_PASSWORD=***REDACTED***"},
      {"PATH=/usr/bin", "PATH=/usr/bin"},
      {"api_token=abc", "api_token=***REDACTED***"},
      {"KEYBOARD_LAYOUT=us", "KEYBOARD_LAYOUT=***REDACTED***"},
      {"MONKEY=1", "MONKEY=***REDACTED***"},
      {"AUTHOR=me", "AUTHOR=***REDACTED***"},
      {"Credential_File=x", "Credential_File=***REDACTED***"},
      {"SECRET=a=b=c", "SECRET=***REDACTED***"},
      {"TOKEN=", "TOKEN=***REDACTED***"},
      {"TOKEN", "TOKEN"},
      {"=TOKEN=x", "=TOKEN=x"},
      {"HOME=/secret/token", "HOME=/secret/token"},
  };
  std::vector<std::string> entries;
  for (const auto& c : cases) entries.push_back(c.entry);
  entries.push_back("DB_PASSWORD=again");
  RedactedEnv out = redact_env(entries);
  ASSERT_EQ(out.entries.size(), entries.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(out.entries[i], cases[i].written) << cases[i].entry;
  EXPECT_EQ(out.entries.back(), "DB_PASSWORD=***REDACTED***");
  // Each replaced entry counts, the repeated key twice.
  EXPECT_EQ(out.count, 9u);
}

}  // namespace
}  // namespace tidewharf::gui::services::diagnostic
