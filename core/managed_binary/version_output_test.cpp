#include "core/managed_binary/version_output.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::managed_binary {
namespace {

TEST(TrivyVersionOutput, FirstVersionLineWins) {
  const std::vector<std::pair<std::string, std::string>> found = {
      {"Version: 0.50.1\n", "0.50.1"},
      {"Version:0.50.1", "0.50.1"},
      {"Trivy\r\nVersion: 0.50.1\r\nVulnerability DB:\r\n  Version: 2\r\n", "0.50.1"},
      {"  Version:   0.49.0  \nVersion: 0.50.1\n", "0.49.0"},
      {"Version:\n", ""},
  };
  for (const auto& [output, version] : found) {
    EXPECT_EQ(read_trivy_version_output(output), (std::variant<std::string, VersionParseFailed>(version))) << output;
  }
  for (const std::string output : {"version: 0.50.1\n", "", "Trivy 0.50.1\n"}) {
    const auto result = read_trivy_version_output(output);
    ASSERT_TRUE(std::holds_alternative<VersionParseFailed>(result)) << output;
    EXPECT_EQ(std::get<VersionParseFailed>(result).message(), "could not parse version output: " + output);
  }
}

}  // namespace
}  // namespace tidewharf::core::managed_binary
