/*
 * Writes JSON text by walking a value tree and appending to the caller's string. One recursive
 * template serves both tree types, so members come out in the order the tree keeps them: sorted
 * for nlohmann::json, as inserted for ordered_json. The public tree writers differ only in layout
 * and in whether they append or return a new string. Strings and numbers go through append
 * functions that need no tree and can be called on their own.
 */
#include "json/writer.hpp"

#include "json/string_escape.hpp"
#include "json/string_stops.hpp"

#include <charconv>
#include <cmath>

namespace tidewharf::json {
namespace {

void newline_indent(std::string& out, int level) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// level is the depth of the value itself: its children are indented at level + 1 and its closing
// bracket at level. If first is still true after a loop, the container was empty, so no line break
// is written and pretty text gives [] or {} too.
template <class J>
void write_value(std::string& out, const J& value, bool pretty, int level) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "null";
      return;
    case nlohmann::json::value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::number_unsigned:
      // Kept apart from signed numbers so that values above the signed 64-bit maximum, such as
      // 18446744073709551615, keep their value.
      append_integer(out, value.template get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_integer:
      append_integer(out, value.template get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_float:
      append_json_float(out, value.template get<double>());
      return;
    case nlohmann::json::value_t::string:
      append_string(out, value.template get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::binary: {
      out.push_back('[');
      bool first = true;
      // JSON has no binary type, so the bytes become an array of numbers from 0 to 255.
      for (const auto byte : value.get_binary()) {
        if (!first) out.push_back(',');
        if (pretty) newline_indent(out, level + 1);
        first = false;
        append_integer(out, static_cast<unsigned>(byte));
      }
      if (pretty && !first) newline_indent(out, level);
      out.push_back(']');
      return;
    }
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value.template get_ref<const typename J::array_t&>()) {
        if (!first) out.push_back(',');
        if (pretty) newline_indent(out, level + 1);
        first = false;
        write_value(out, item, pretty, level + 1);
      }
      if (pretty && !first) newline_indent(out, level);
      out.push_back(']');
      return;
    }
    case nlohmann::json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : value.template get_ref<const typename J::object_t&>()) {
        if (!first) out.push_back(',');
        if (pretty) newline_indent(out, level + 1);
        first = false;
        append_string(out, key);
        out += pretty ? ": " : ":";
        write_value(out, item, pretty, level + 1);
      }
      if (pretty && !first) newline_indent(out, level);
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  // Start of the text not yet copied. For a"b, the quote at index 1 copies a, moves run to 2 and
  // adds the escape; the b is copied after the loop.
  std::size_t run = 0;
  for (const char* p = begin; p != end; ++p) {
    // Most strings need no escape at all: pass them eight bytes at a time.
    p = detail::skip_plain_words(p, end);
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    // Bytes from 0x80 up are left in the run unchanged, so UTF-8 letters stay as they are.
    if (c >= 0x80 || detail::string_escapes[c] == 0) continue;
    const auto i = static_cast<std::size_t>(p - begin);
    out.append(begin + run, i - run);
    run = i + 1;
    detail::push_escape(c, [&out](char e) { out.push_back(e); });
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

std::string quote_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_string(out, text);
  return out;
}

void append_json_float(std::string& out, double value) {
  if (std::isfinite(value)) {
    append_float(out, value);
  } else {
    out += "null";
  }
}

void append_float(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // The shortest digits and their exponent, laid out as plain decimal when
  // the point falls near the digits and in exponent form otherwise.
  char buf[32];
  // Without a precision, to_chars gives the fewest digits that read back as the same double: at
  // most 17, which fit in digits below. 0.25 becomes 2.5e-01.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[20];
  int n = 0;
  while (p != end && *p != 'e') {
    if (*p != '.') digits[n++] = *p;
    ++p;
  }
  // The exponent after "e": "+21", "-07" (the buffer is not terminated).
  int exponent = 0;
  const char* e = p + 1;
  // from_chars accepts a minus sign but not a plus.
  if (e != end && *e == '+') ++e;
  std::from_chars(e, end, exponent);
  const int kk = exponent + 1;            // place of the decimal point
  const std::string_view d(digits, static_cast<std::size_t>(n));
  // 12.0 has the digits 12 and kk 2, so only .0 is added. Zero has one digit and kk 1, giving 0.0.
  // 1e15 has kk 16 and is still padded with zeros; 1e16 has kk 17 and takes the exponent form.
  if (n <= kk && kk <= 16) {
    out.append(d);
    out.append(static_cast<std::size_t>(kk - n), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out.append(d.substr(0, static_cast<std::size_t>(kk)));
    out.push_back('.');
    out.append(d.substr(static_cast<std::size_t>(kk)));
  } else if (-5 < kk && kk <= 0) {
    // 0.25 has kk 0 and needs no zero after the point; 0.00001 has kk -4 and gets four. 1e-6, with
    // kk -5, takes the exponent form.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(d);
  } else {
    out.push_back(d[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(d.substr(1));
    }
    out.push_back('e');
    // Written anew from the number, which drops the plus sign and leading zeros: e+21 becomes e21
    // and e-07 becomes e-7.
    append_integer(out, kk - 1);
  }
}

std::string format_float(double value) {
  std::string out;
  append_float(out, value);
  return out;
}

void write_to(std::string& out, const nlohmann::json& value, bool pretty) {
  write_value(out, value, pretty, 0);
}
void write_to(std::string& out, const nlohmann::ordered_json& value, bool pretty) {
  write_value(out, value, pretty, 0);
}

std::string write(const nlohmann::json& value) {
  std::string out;
  write_to(out, value, false);
  return out;
}
std::string write(const nlohmann::ordered_json& value) {
  std::string out;
  write_to(out, value, false);
  return out;
}
std::string write_pretty(const nlohmann::json& value) {
  std::string out;
  write_to(out, value, true);
  return out;
}
std::string write_pretty(const nlohmann::ordered_json& value) {
  std::string out;
  write_to(out, value, true);
  return out;
}

}  // namespace tidewharf::json
