#pragma once

// Test support for the parameter-record tables: each case is an input text
// and either the record it reads as (written back in declaration order) or
// the exact error text. Every record that reads is also written and read
// again, and must come back equal (when it can be compared).

#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "json/record.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::ipc::testing {

using Cases = std::vector<std::pair<std::string, std::string>>;

template <class T>
std::string read_case(std::string_view text) {
  T record;
  try {
    record = json::read_value<T>(json::parse(text));
  } catch (const json::ReadError& e) {
    return e.message();
  }
  const std::string written = json::to_text(record);
  if constexpr (std::equality_comparable<T>) {
    try {
      EXPECT_TRUE(json::read_value<T>(json::to_value(record)) == record) << "round trip of " << written;
    } catch (const json::ReadError& e) {
      ADD_FAILURE() << "round trip of " << written << ": " << e.message();
    }
  }
  return written;
}

template <class T>
void check(const Cases& cases) {
  for (const auto& [input, expected] : cases) EXPECT_EQ(read_case<T>(input), expected) << input;
}

// Read straight from the text, as the stream routes read their bodies; a
// failure shows its path before the message and position.
template <class T>
std::string read_direct(std::string_view text) {
  try {
    return json::to_text(json::read_text<T>(text));
  } catch (const json::ReadError& e) {
    return "at [" + e.path_text() + "] " + e.what();
  }
}

template <class T>
void check_direct(const Cases& cases) {
  for (const auto& [input, expected] : cases) EXPECT_EQ(read_direct<T>(input), expected) << input;
}

}  // namespace tidewharf::ipc::testing
