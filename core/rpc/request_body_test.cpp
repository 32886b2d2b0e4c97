#include "core/rpc/request_body.hpp"

#include <gtest/gtest.h>

#include "core/rpc/router.hpp"

namespace tidewharf::core::rpc {
namespace {

TEST(RequestBody, ContentTypeMustNameJson) {
  const std::pair<const char*, bool> cases[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {" APPLICATION/JSON ", true},
      {"application/vnd.api+json", true},
      {"application/+json", false},
      {"application/jsonx", false},
      {"text/json", false},
      {"text/plain", false},
      {"application", false},
      {"application/json\x01", false},
      {"application/json\xc3\xa9", false},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(declares_json(value), expected) << value;
  EXPECT_FALSE(declares_json(std::nullopt));
}

TEST(RequestBody, RefusalsAreAnsweredInPlainText) {
  EXPECT_EQ(extract_json_body("application/json", " null "), nullptr);
  try {
    extract_json_body("application/json", "[1,");
    FAIL() << "no rejection";
  } catch (const RequestRejection& e) {
    const HttpResponse response = e.response();
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.body, "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 3");
    EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
  }
  try {
    extract_json_body(std::nullopt, "{}");
    FAIL() << "no rejection";
  } catch (const RequestRejection& e) {
    EXPECT_EQ(e.status(), 415);
  }
}

}  // namespace
}  // namespace tidewharf::core::rpc
