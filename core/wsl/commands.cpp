#include "core/wsl/commands.hpp"

#include <optional>

#include "ipc_types/host.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::wsl {
namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Strict UTF-16: none when a surrogate is unpaired.
std::optional<std::string> decode_utf16(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

// Removes every occurrence of one UTF-8 sequence.
void remove_all(std::string& text, std::string_view what) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, start)) {
    out.append(text, start, at - start);
    start = at + what.size();
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

std::vector<std::uint16_t> wsl_output_utf16_units(std::string_view bytes) {
  std::vector<std::uint16_t> units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                               (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return units;
}

std::string decode_command_output(std::string_view bytes) {
  const std::size_t n = bytes.size();
  if (n >= 2 && n % 2 == 0) {
    std::size_t zero_high = 0;
    for (std::size_t i = 1; i < n; i += 2) zero_high += bytes[i] == '\0';
    if (2 * zero_high >= n / 2) {
      if (auto text = decode_utf16(wsl_output_utf16_units(bytes))) {
        remove_all(*text, byte_order_mark);
        return std::string(ipc::trim_unicode(*text));
      }
    }
  }
  std::string text = platform::utf8_lossy(bytes);
  remove_all(text, std::string_view("\0", 1));
  remove_all(text, byte_order_mark);
  return std::string(ipc::trim_unicode(text));
}

}  // namespace tidewharf::core::wsl
