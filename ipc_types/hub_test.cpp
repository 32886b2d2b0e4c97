/*
 * Checks how the Docker Hub and WSL parameter records read JSON objects and arrays, using pairs of
 * input text and expected output or error message.
 */
#include "ipc_types/hub.hpp"

#include <gtest/gtest.h>

#include "ipc_types/read_cases.hpp"
#include "ipc_types/wsl.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

TEST(HubAndWslParams, ReadPagingAndConfigText) {
  // 4294967295 is the largest u32, so the next number must fail. The text "2" is not converted to
  // a number, and the array form needs its optional elements too: ["q",1] stops at length 2 of 3.
  check<HubSearchParams>({
      {R"({"query":"nginx","page":null})", R"({"query":"nginx","page":null,"pageSize":null})"},
      {R"({"query":"q","pageSize":4294967295})", R"({"query":"q","page":null,"pageSize":4294967295})"},
      {R"({"query":"q","pageSize":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"query":"q","page":"2"})", "invalid type: string \"2\", expected u32"},
      {"{}", "missing field `query`"},
      {R"(["q",1,25])", R"({"query":"q","page":1,"pageSize":25})"},
      {R"(["q",1])", "invalid length 2, expected struct HubSearchParams with 3 elements"},
  });
  // Unknown keys in an object are ignored, but a surplus array element is an error. In the last
  // case the wrong type at position 0 is reported, not the surplus length.
  check<HubImageDetailParams>({
      {R"(["library","nginx"])", R"({"namespace":"library","name":"nginx"})"},
      {R"({"namespace":"library","name":"nginx","page":1})", R"({"namespace":"library","name":"nginx"})"},
      {"[]", "invalid length 0, expected struct HubImageDetailParams with 2 elements"},
      {R"(["library"])", "invalid length 1, expected struct HubImageDetailParams with 2 elements"},
      {R"(["a","b","c"])", "invalid length 3, expected fewer elements in array"},
      {R"([1,"b","c"])", "invalid type: integer `1`, expected a string"},
  });
  // The null at position 2 counts as a given page; it is pageSize that is missing, hence length 3.
  check<HubTagsParams>({
      {R"({"name":"nginx"})", "missing field `namespace`"},
      {R"({"namespace":"l","name":"n","page":2})", R"({"namespace":"l","name":"n","page":2,"pageSize":null})"},
      {R"(["l","n",null])", "invalid length 3, expected struct HubTagsParams with 4 elements"},
  });
  check<WslApplyDaemonConfigParams>({
      {R"({"config":""})", R"({"config":""})"},
      {R"({"config":{}})", "invalid type: map, expected a string"},
      {"{}", "missing field `config`"},
      {"[]", "invalid length 0, expected struct WslApplyDaemonConfigParams with 1 element"},
  });
}

}  // namespace
}  // namespace tidewharf::ipc
