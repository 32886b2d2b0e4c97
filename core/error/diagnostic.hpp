#pragma once

// The diagnostic rendering of error values, the form logs and test failures
// show: the variant's name; a variant that carries one value adds that
// value's own rendering in parentheses, Name("text"); one with named fields
// adds them in braces in declared order, Name { a: 1, b: "x" }. Texts are
// rendered by json::quoted_text, between quotes with their escapes.

#include <initializer_list>
#include <string>
#include <string_view>

namespace tidewharf::core::error {

// Name(value), where value is already rendered.
std::string diagnostic_tuple(std::string_view name, std::string_view value);

struct DiagnosticField {
  std::string_view name;
  std::string value;  // already rendered
};

// Name { a: value, b: value }.
std::string diagnostic_struct(std::string_view name, std::initializer_list<DiagnosticField> fields);

}  // namespace tidewharf::core::error
