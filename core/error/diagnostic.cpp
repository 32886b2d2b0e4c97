#include "core/error/diagnostic.hpp"

#include <cstdio>

namespace tidewharf::core::error {

std::string diagnostic_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", b);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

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
