/*
 * Tests the upgrade headers in a fixed order and returns the reason for the first that fails, so a
 * request with several faults gets one message. Names are compared without regard to letter case,
 * after spaces and tabs around them are dropped.
 */
#include "core/websocket/upgrade_check.hpp"

#include <algorithm>
#include <cctype>

namespace tidewharf::core::websocket {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts are needed because std::tolower is undefined for negative char values.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Whether a comma-separated header value holds `token`.
bool has_token(std::string_view list, std::string_view token) {
  // For "keep-alive, Upgrade" the first round compares "keep-alive", the second " Upgrade", which
  // matches once trimmed. At the last item comma is npos and substr takes all that is left.
  while (true) {
    const auto comma = list.find(',');
    if (same_text(trim(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

std::optional<std::string> upgrade_refusal(const UpgradeHeaders& headers) {
  if (!headers.connection || !has_token(*headers.connection, "upgrade")) {
    return "Connection header did not include 'upgrade'";
  }
  if (!headers.upgrade || !same_text(trim(*headers.upgrade), "websocket")) {
    return "`Upgrade` header did not include 'websocket'";
  }
  if (!headers.key) return "`Sec-WebSocket-Key` header did not include a key";
  if (!headers.version || trim(*headers.version) != "13") return "`Sec-WebSocket-Version` header did not include '13'";
  return std::nullopt;
}

}  // namespace tidewharf::core::websocket
