/*
 * Splits a query string into decoded name and value pairs, and turns a text into a JSON integer
 * when the whole of it is one.
 */
#include "json/query_source.hpp"

#include "json/hex_digit.hpp"

namespace tidewharf::json {

using detail::hex_value;

std::string decode_form_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      // Both digits must lie inside the text and be hexadecimal, or the percent sign is kept as it
      // is. "%41" gives 4 * 16 + 1 = 65, the letter A.
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> decode_query_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    // Decoding comes after the split, so an encoded "&" or "=" stays part of its value. "a=b=c"
    // splits at the first "=" into "a" and "b=c".
    pairs.emplace_back(decode_form_component(pair.substr(0, eq)),
                       eq == std::string_view::npos ? std::string{} : decode_form_component(pair.substr(eq + 1)));
  }
  return pairs;
}

// Partial or overflowing numbers such as "7x" come back as the text itself. A leading minus
// selects the signed range.
nlohmann::json query_integer(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (!text.empty() && text.front() == '-') {
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec == std::errc{} && ptr == end && text.size() > 1) return value;
  } else {
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec == std::errc{} && ptr == end && !text.empty()) return value;
  }
  return text;
}

}  // namespace tidewharf::json
