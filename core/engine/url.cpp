#include "core/engine/url.hpp"

#include <stdexcept>

namespace tidewharf::core::engine {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace

std::string encode_path_segment(std::string_view segment) {
  // The engine's router decodes "%2F" and "%2E" before it cleans the path, so
  // encoding alone cannot keep "../info" from reaching /info: a value with an
  // empty, "." or ".." part is refused outright.
  std::size_t start = 0;
  while (true) {
    auto end = segment.find('/', start);
    auto part = segment.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || part == "." || part == "..") {
      throw std::invalid_argument("invalid name '" + std::string(segment) +
                                  "': empty, '.' and '..' path parts are not allowed");
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return encode(segment);
}

std::string encode_query_component(std::string_view text) { return encode(text); }

Target& Target::segment(std::string_view value) {
  path_.push_back('/');
  path_ += encode_path_segment(value);
  return *this;
}

Target& Target::literal(std::string_view piece) {
  path_ += piece;
  return *this;
}

Target& Target::query(std::string_view key, std::string_view value) {
  query_.emplace_back(encode_query_component(key), encode_query_component(value));
  return *this;
}

Target& Target::flag(std::string_view key, bool value) {
  return query(key, std::string_view(value ? "true" : "false"));
}

std::string Target::str() const {
  std::string out = path_;
  char sep = '?';
  for (const auto& [k, v] : query_) {
    out.push_back(sep);
    out += k;
    out.push_back('=');
    out += v;
    sep = '&';
  }
  return out;
}

}  // namespace tidewharf::core::engine
