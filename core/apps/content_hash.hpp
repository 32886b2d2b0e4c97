#pragma once

// Fingerprints of what a template deploys and of what an installed app got:
// 64 lower-case hexadecimal digits of a SHA-256 digest.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/canonical_config.hpp"

namespace tidewharf::core::apps {

// Over the config's written form and, when given, a separator line and the
// compose text. An empty compose text still adds the separator.
std::string compute_template_content_hash(const CanonicalConfig& config,
                                          std::optional<std::string_view> compose = std::nullopt);

// Over the compose text, a separator line and the override text.
std::string compute_rendered_compose_hash(std::string_view compose, std::string_view override_text);

// Of the bytes alone.
std::string sha256_hex(std::string_view bytes);

// The configuration of a template that brings its own compose document.
CanonicalConfig canonical_config_for_stack(std::vector<std::string> categories);

}  // namespace tidewharf::core::apps
