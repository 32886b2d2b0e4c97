/*
 * Checks a Local Domain's subdomain label and its target, throwing at the first rule broken. The
 * label is trimmed and lowercased before any check, so the checks judge the normalized text, while
 * the error carries the input as it came in. The two functions share no state and can be called in
 * either order.
 */
#include "core/local_domain/rules.hpp"

#include <algorithm>

#include "core/host_resolver/engine_kind.hpp"
#include "core/local_domain/error.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::core::local_domain {

namespace {

bool label_char_allowed(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

std::string validate_subdomain_label(std::string_view subdomain) {
  auto fail = [&](const char* reason) { return LocalDomainError::invalid_subdomain(std::string(subdomain), reason); };
  const std::string label = host_resolver::ascii_lowercase_copy(platform::trim_unicode_space(subdomain));
  if (label.empty()) throw fail("it must not be empty");
  // Bytes, counted before the characters are looked at.
  if (label.size() >= 64) throw fail("it must be at most 63 characters");
  if (!std::all_of(label.begin(), label.end(), label_char_allowed)) {
    throw fail("it may only contain letters, digits and hyphens");
  }
  // The empty label was refused above, so front() and back() have a character to read.
  if (label.front() == '-' || label.back() == '-') throw fail("it must not start or end with a hyphen");
  return label + "." + kLocalDomainSuffix;
}

void validate_target(std::uint16_t container_port, std::string_view protocol) {
  if (container_port == 0) throw LocalDomainError::invalid_target_port();
  if (host_resolver::ascii_lowercase_copy(protocol) != "tcp") throw LocalDomainError::invalid_protocol();
}

}  // namespace tidewharf::core::local_domain
