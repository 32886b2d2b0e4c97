#include "json/document_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/text_reader.hpp"

namespace tidewharf::json {
namespace {

template <class Check>
bool refused(Check check) {
  try {
    check();
  } catch (const Error&) {
    return true;
  }
  return false;
}

// The faults a skipped value is not checked for stand deep inside values no
// record would read; the check refuses exactly what parse() refuses.
TEST(JsonDocumentCheck, RefusesWhatParseRefuses) {
  const std::string deepest = std::string(128, '[') + std::string(128, ']');
  const std::vector<std::string> texts = {
      R"( {"a":[1,-2,0.5,1e-400,true,null,"\u00e9\n"],"a":{},"b":{"c":[]}} )",
      "{\"a\":[{\"x\":\"\\uDC00\"}]}",
      "{\"a\":[{\"x\":\"\\uD800\\u0041\"}]}",
      "{\"a\":[{\"x\":\"\xff\"}]}",
      "{\"a\":[{\"x\":\"\xc3\xa9\"}]}",
      R"({"a":[{"x":1e400}]})",
      R"({"a":[{"x":-1e400}]})",
      R"({"a":[{"x":01}]})",
      deepest,
      "[" + deepest + "]",
      R"({"a":1} {})",
      R"({"a":1,})",
      R"([1,])",
      R"({"a" 1})",
      R"({1:2})",
      R"({"a":[1 2]})",
      R"({"a":tru})",
      "\"\t\"",
      "",
      "  ",
      "[",
      "{\"a\":",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(refused([&] { check_document(text); }), refused([&] { (void)parse(text); })) << text;
  }
}

}  // namespace
}  // namespace tidewharf::json
