/*
 * Words the errors of a failed record read and keeps track of where it failed. ReadError adds a
 * list of path segments to the base Error, and path_text joins them with dots. The free functions
 * build message texts: those for unknown names list the accepted ones through one_of, and those
 * for counts choose singular or plural.
 */
#include "json/record_error.hpp"

#include <cctype>

namespace tidewharf::json {

ReadError::ReadError(std::string message, std::size_t line, std::size_t column)
    : Error(Category::Data, std::move(message), line, column) {}

ReadError::ReadError(const Error& cause, std::vector<std::string> path) : Error(cause), path_(std::move(path)) {}

std::string ReadError::path_text() const {
  std::string out;
  for (const auto& segment : path_) {
    if (!out.empty()) out += '.';
    out += segment;
  }
  return out;
}

namespace {

std::string one_of(const std::vector<std::string_view>& names) {
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

}  // namespace

std::string unknown_variant(std::string_view variant, const std::vector<std::string_view>& expected) {
  std::string out = "unknown variant `";
  out += variant;
  out += "`, ";
  // An empty list needs wording of its own, since one_of would stop after "one of " with no name.
  out += expected.empty() ? "there are no variants" : "expected " + one_of(expected);
  return out;
}

std::string unknown_variant_redacted(const std::vector<std::string_view>& expected) {
  return "unknown variant, expected " + one_of(expected);
}

std::string unknown_field(std::string_view field, const std::vector<std::string_view>& expected) {
  std::string out = "unknown field `";
  out += field;
  out += "`, ";
  out += expected.empty() ? "there are no fields" : "expected " + one_of(expected);
  return out;
}

std::string with_elements(std::string_view expected, std::size_t count) {
  return std::string(expected) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

std::string elements_in_sequence(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

std::string pascal_case(std::string_view wire_name) {
  std::string out;
  // Starts true so that the first letter is raised too. A separator is dropped and sets it again,
  // so a run as in "a__b" still gives "AB".
  bool upper = true;
  for (char c : wire_name) {
    if (c == '_' || c == '-') {
      upper = true;
      continue;
    }
    // toupper is undefined for negative values other than EOF, and a plain char may be negative
    // for bytes above 127.
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

}  // namespace tidewharf::json
