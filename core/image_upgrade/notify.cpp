/*
 * Builds the title and body of an image update notice as plain text. The formatter counts the
 * items for the title, then adds one line per item, with a shortened digest and a capped list of
 * container names from the helpers above it. Nothing is kept between calls, and an empty item list
 * still yields a title and the closing link.
 */
#include "core/image_upgrade/notify.hpp"

namespace tidewharf::core::image_upgrade {
namespace {

constexpr std::size_t kShortDigestChars = 6;
constexpr std::size_t kNamesShown = 5;

std::string plural(std::size_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// The first characters of the digest after its leading "sha256:"s; counted
// in UTF-8 characters so that a stray multi-byte character is never cut.
std::string short_digest(std::string_view digest) {
  while (digest.starts_with("sha256:")) digest.remove_prefix(7);
  std::size_t end = 0;
  for (std::size_t chars = 0; end < digest.size() && chars < kShortDigestChars; ++chars) {
    // Takes one lead byte, then any continuation bytes (10xxxxxx) after it, so the cut falls
    // between characters: six two-byte characters keep twelve bytes.
    ++end;
    while (end < digest.size() && (static_cast<unsigned char>(digest[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(digest.substr(0, end));
}

std::string container_names(const std::vector<ContainerBrief>& containers) {
  std::string names;
  for (std::size_t i = 0; i < containers.size() && i < kNamesShown; ++i) {
    if (i) names += ", ";
    names += containers[i].name;
  }
  // Six containers give five names and ", +1 more"; exactly five give no suffix.
  if (containers.size() > kNamesShown) names += ", +" + std::to_string(containers.size() - kNamesShown) + " more";
  return names;
}

}  // namespace

std::pair<std::string, std::string> format_image_update_message(const std::vector<PendingImageUpdate>& items,
                                                                std::string_view host_label) {
  std::string title = plural(items.size(), "image update") + " available on " + std::string(host_label);
  std::string body;
  for (const auto& item : items) {
    body += "- " + item.image_ref + " -> " + short_digest(item.remote_digest) + " (" +
            plural(item.containers.size(), "container") + ": " + container_names(item.containers) + ")\n";
  }
  // Each item line already ends in a newline, so this one leaves a blank line before the link.
  body += "\nOpen Tidewharf: tidewharf://";
  return {std::move(title), std::move(body)};
}

}  // namespace tidewharf::core::image_upgrade
