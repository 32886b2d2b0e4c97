#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json/error.hpp"

namespace tidewharf::json {

// A failed record read: the reader's message (and, for text, its position)
// plus the path from the document's root to the value that failed, one
// segment per member key or element index.
class ReadError : public Error {
 public:
  explicit ReadError(std::string message, std::size_t line = 0, std::size_t column = 0);
  ReadError(const Error& cause, std::vector<std::string> path);

  const std::vector<std::string>& path() const noexcept { return path_; }
  // The path as "params.options.force"; empty for the document itself.
  std::string path_text() const;

  void prepend(std::string segment) { path_.insert(path_.begin(), std::move(segment)); }

 private:
  std::vector<std::string> path_;
};

// "unknown variant `x`, expected one of `a`, `b`" and its relatives.
std::string unknown_variant(std::string_view variant, const std::vector<std::string_view>& expected);
// The same without echoing what came, for enumerations that carry secrets.
std::string unknown_variant_redacted(const std::vector<std::string_view>& expected);
std::string unknown_field(std::string_view field, const std::vector<std::string_view>& expected);
// "struct X with 2 elements", "struct X with 1 element".
std::string with_elements(std::string_view expected, std::size_t count);
// "2 elements in sequence", "1 element in sequence".
std::string elements_in_sequence(std::size_t count);
// The variant's name as a type would spell it: "appleContainer" and
// "apple_container" give "AppleContainer".
std::string pascal_case(std::string_view wire_name);

}  // namespace tidewharf::json
