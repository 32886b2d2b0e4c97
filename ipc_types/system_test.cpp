/*
 * Checks how the prune and ping parameters are read from objects and arrays, and the error texts
 * for input that does not fit.
 */
#include "ipc_types/system.hpp"

#include <gtest/gtest.h>

#include "ipc_types/read_cases.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

TEST(SystemParams, ReadPruneFlagsAndPingAddress) {
  const std::string none = R"({"containers":null,"images":null,"networks":null,"volumes":null,"buildCache":null})";
  // The misspelt buildcache is skipped as unknown, which leaves the flag null instead of failing.
  // Neither 1 nor "true" passes for a boolean. An array must hold exactly five elements: four and
  // six are both refused, with different messages.
  check<SystemPruneParams>({
      {"{}", none},
      {R"({"images":true,"volumes":false})",
       R"({"containers":null,"images":true,"networks":null,"volumes":false,"buildCache":null})"},
      {R"({"buildcache":true,"containers":null})", none},
      {R"({"containers":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"containers":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"([true,null,null,null,false])",
       R"({"containers":true,"images":null,"networks":null,"volumes":null,"buildCache":false})"},
      {R"([true,null,null,null])", "invalid length 4, expected struct SystemPruneParams with 5 elements"},
      {R"([null,null,null,null,null,null])", "invalid length 6, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct SystemPruneParams"},
  });
  // The address is required and may not be null, but its content is not checked here: an empty
  // string passes.
  check<PingHostParams>({
      {R"({"address":"","x":[null]})", R"({"address":""})"},
      {"{}", "missing field `address`"},
      {R"({"address":null})", "invalid type: null, expected a string"},
      {R"(["10.0.0.1"])", R"({"address":"10.0.0.1"})"},
      {"[]", "invalid length 0, expected struct PingHostParams with 1 element"},
      {"7", "invalid type: integer `7`, expected struct PingHostParams"},
  });
}

}  // namespace
}  // namespace tidewharf::ipc
