#pragma once

// Test helpers: read a JSON text as a record and write it back, or give the
// error text, so that one table line holds a case and its outcome.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "json/record.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::ipc::testing {

using Cases = std::vector<std::pair<std::string, std::string>>;

// Read from the parsed value tree, written back in declaration order.
template <class T>
std::string read_tree(std::string_view text) {
  try {
    return json::to_text(json::read_value<T>(json::parse(text)));
  } catch (const json::ReadError& e) {
    return e.what();
  }
}

// Read straight from the text; a failure shows its path before the message.
template <class T>
std::string read_direct(std::string_view text) {
  try {
    return json::to_text(json::read_text<T>(text));
  } catch (const json::ReadError& e) {
    return "at [" + e.path_text() + "] " + e.what();
  }
}

template <class T>
void check_tree(const Cases& cases) {
  for (const auto& [input, expected] : cases) EXPECT_EQ(read_tree<T>(input), expected) << input;
}

template <class T>
void check_direct(const Cases& cases) {
  for (const auto& [input, expected] : cases) EXPECT_EQ(read_direct<T>(input), expected) << input;
}

}  // namespace tidewharf::ipc::testing
