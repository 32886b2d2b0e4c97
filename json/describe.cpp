/*
 * Puts JSON values into the short phrases that error messages use, and builds those messages. The
 * overloads for value trees share one template; it and the token overload hand numbers and strings
 * to the same helpers, so a value reads alike from either source. The message functions take
 * finished phrases, so a caller describes the value first and passes the result on.
 */
#include "json/describe.hpp"

#include "json/writer.hpp"

namespace tidewharf::json {
namespace {

const char hex_digits[] = "0123456789abcdef";

void append_hex_escape(std::string& out, unsigned value) {
  out += "\\u{";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = hex_digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n > 0) out.push_back(buf[--n]);
  out.push_back('}');
}

template <class J>
std::string describe_node(const J& value) {
  // Both tree types share one value_t enumeration, so these labels serve ordered_json too.
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return "null";
    case nlohmann::json::value_t::boolean:
      return value.template get<bool>() ? "boolean `true`" : "boolean `false`";
    // Unsigned and signed numbers are read through their own types, since 18446744073709551615
    // does not fit a signed 64-bit integer.
    case nlohmann::json::value_t::number_unsigned:
      return describe(Number::of_unsigned(value.template get<std::uint64_t>()));
    case nlohmann::json::value_t::number_integer:
      return describe(Number::of_signed(value.template get<std::int64_t>()));
    case nlohmann::json::value_t::number_float:
      return describe(Number::of_float(value.template get<double>()));
    case nlohmann::json::value_t::string:
      return describe_string(value.template get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
  }
  return "null";
}

}  // namespace

std::string quoted_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  // The loop has no step of its own: each branch must advance i by the bytes it used before going
  // on.
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\0': out += "\\0"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            append_hex_escape(out, c);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    // A multi-byte character: C1 controls are escaped, malformed bytes shown
    // as the replacement character.
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    // The length is tested before the continuation bytes are read, so a character cut off at the
    // end never causes a read past the text. A stray continuation byte has len 0 and fails here as
    // well.
    bool ok = len != 0 && i + static_cast<std::size_t>(len) <= text.size();
    for (int k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (!ok) {
      append_hex_escape(out, 0xFFFD);
      ++i;
      continue;
    }
    if (len == 2) {
      // Two-byte characters are decoded just to find the C1 controls: C2 85 gives 0x85 and is
      // escaped, C3 A9 gives 0xE9 and is copied as it stands.
      const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
      if (cp >= 0x80 && cp <= 0x9F) {
        append_hex_escape(out, cp);
        i += 2;
        continue;
      }
    }
    out.append(text.substr(i, static_cast<std::size_t>(len)));
    i += static_cast<std::size_t>(len);
  }
  out.push_back('"');
  return out;
}

std::string describe_string(std::string_view text) { return "string " + quoted_text(text); }

// The kind decides which of u, i and f is read.
std::string describe(const Number& number) {
  switch (number.kind) {
    case Number::Kind::Unsigned: return "integer `" + std::to_string(number.u) + "`";
    case Number::Kind::Signed: return "integer `" + std::to_string(number.i) + "`";
    case Number::Kind::Float: return "floating point `" + format_float(number.f) + "`";
  }
  return {};
}

// Arrays and objects are named by the token's kind alone; their contents play no part.
std::string describe(const Token& token) {
  switch (token.kind) {
    case ValueKind::Null: return "null";
    case ValueKind::Bool: return token.boolean ? "boolean `true`" : "boolean `false`";
    case ValueKind::Number: return describe(token.number);
    case ValueKind::String: return describe_string(token.string);
    case ValueKind::Array: return "sequence";
    case ValueKind::Object: return "map";
  }
  return {};
}

std::string describe(const nlohmann::json& value) { return describe_node(value); }
std::string describe(const nlohmann::ordered_json& value) { return describe_node(value); }

std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

// For a value of the right type that does not fit, such as 70000 where a u16 is expected.
std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// The name goes between the backticks as it is, without the escaping that quoted_text does.
std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string duplicate_field(std::string_view name) {
  return "duplicate field `" + std::string(name) + "`";
}

}  // namespace tidewharf::json
