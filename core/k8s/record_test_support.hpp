#pragma once

// Checks both writers of a record against one expected text, written in
// the record's table order: the text form must be exactly that text, the
// value form the same members and nulls with every object's members in
// byte order of their names.

#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/k8s/object.hpp"
#include "core/k8s/time.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace tidewharf::core::k8s::testing {

template <class T>
void expect_writers(const T& record, std::string_view table_order_text) {
  EXPECT_EQ(json::to_text(record), table_order_text);
  // nlohmann::json keeps members by name: its text is the sorted form.
  EXPECT_EQ(json::write(json::to_value(record)), json::write(nlohmann::json::parse(table_order_text)));
}

inline nlohmann::json parse(std::string_view text) { return nlohmann::json::parse(text); }

// The fields of a JSON array of objects, as the row builders take them.
inline std::vector<Field> fields(const nlohmann::json& list) {
  std::vector<Field> out;
  for (const auto& e : list) out.emplace_back(e);
  return out;
}

// The instant an RFC 3339 text names; a failed test when it names none.
inline Instant at(std::string_view text) {
  auto r = parse_rfc3339(text);
  EXPECT_TRUE(std::holds_alternative<Instant>(r)) << text;
  return std::get<Instant>(r);
}

}  // namespace tidewharf::core::k8s::testing
