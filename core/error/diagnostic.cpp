/*
 * Joins names and already rendered values into diagnostic text, adding no quotes or escapes.
 */
#include "core/error/diagnostic.hpp"

namespace tidewharf::core::error {

std::string diagnostic_tuple(std::string_view name, std::string_view value) {
  std::string out(name);
  out += '(';
  out += value;
  out += ')';
  return out;
}

std::string diagnostic_struct(std::string_view name, std::initializer_list<DiagnosticField> fields) {
  std::string out(name);
  out += " {";
  bool first = true;
  for (const auto& f : fields) {
    // Without fields the result is Name { }, with two it is Name { a: 1, b: 2 }.
    out += first ? " " : ", ";
    first = false;
    out += f.name;
    out += ": ";
    out += f.value;
  }
  out += " }";
  return out;
}

}  // namespace tidewharf::core::error
