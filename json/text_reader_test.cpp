#include "json/text_reader.hpp"

#include <gtest/gtest.h>

namespace tidewharf::json {
namespace {

TEST(JsonTextReader, Smoke) {
  const auto v = parse(R"({"b":[1,-2,3.5,"x\u00e9",true,null],"a":{}})");
  EXPECT_EQ(v["b"][0].type(), nlohmann::json::value_t::number_unsigned);
}

}  // namespace
}  // namespace tidewharf::json
