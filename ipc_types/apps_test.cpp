/*
 * Checks how DeployConfigInput is read from JSON by pairing an input text with either the JSON it
 * writes back or the exact error message.
 */
#include "ipc_types/apps.hpp"

#include <gtest/gtest.h>

#include "ipc_types/read_cases.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

// Absent externalNetworkName and acceptedRisks become null and [], yet an explicit null for
// acceptedRisks is refused. With both ports and env malformed, the expected error is env's
// although ports stands first in the text.
TEST(DeployConfigInput, ReadsTheUsersChoices) {
  // Has no outer braces, so a case can append further keys before closing the object.
  const std::string maps = R"("env":{},"bindPaths":{},"ports":{})";
  // Unknown keys such as deleteVolumeIds are dropped, and map keys come back sorted.
  check<DeployConfigInput>({
      {"{}", "missing field `env`"},
      {R"({"env":{}})", "missing field `bindPaths`"},
      {"{" + maps + "}", "missing field `networkMode`"},
      {"{" + maps + R"(,"networkMode":"bridge","deleteVolumeIds":[1]})",
       "{" + maps + R"(,"networkMode":"bridge","externalNetworkName":null,"acceptedRisks":[]})"},
      {R"({"env":{"b":"2","a":"1"},"bindPaths":{},"ports":{"80":"8080"},"networkMode":"","acceptedRisks":["x","x"]})",
       R"({"env":{"a":"1","b":"2"},"bindPaths":{},"ports":{"80":"8080"},"networkMode":"","externalNetworkName":null,"acceptedRisks":["x","x"]})"},
      {"{" + maps + R"(,"networkMode":"m","acceptedRisks":null})", "invalid type: null, expected a sequence"},
      {R"({"env":{"PORT":8080}})", "invalid type: integer `8080`, expected a string"},
      {R"({"ports":[],"env":1})", "invalid type: integer `1`, expected a map"},
      {R"([{},{},{},"m",null])", R"({"env":{},"bindPaths":{},"ports":{},"networkMode":"m","externalNetworkName":null,"acceptedRisks":[]})"},
      {R"([{},{},{},"m"])", "invalid length 4, expected struct DeployConfigInput with 6 elements"},
      {R"("x")", "invalid type: string \"x\", expected struct DeployConfigInput"},
  });
}

}  // namespace
}  // namespace tidewharf::ipc
