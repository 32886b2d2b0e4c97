#include "core/image/image_reference.hpp"

namespace tidewharf::core::image {

const PublicRegistry& public_registry() {
  static const PublicRegistry names;
  return names;
}

namespace {

bool has_scheme(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

}  // namespace

ImageReference parse_image_reference(std::string_view reference, const PublicRegistry& names) {
  std::string_view name = reference;
  std::string_view digest;
  if (auto at = reference.find('@'); at != std::string_view::npos) {
    name = reference.substr(0, at);
    digest = reference.substr(at + 1);
  }
  std::string registry = names.api_host;
  std::string_view remainder = name;
  if (auto slash = name.find('/'); slash != std::string_view::npos) {
    std::string_view first = name.substr(0, slash);
    if (first.find_first_of(".:") != std::string_view::npos || first == "localhost") {
      registry = std::string(first);
      remainder = name.substr(slash + 1);
    }
  }
  ImageReference out;
  auto colon = remainder.rfind(':');
  if (colon != std::string_view::npos && remainder.substr(colon + 1).find('/') == std::string_view::npos) {
    out.repository = std::string(remainder.substr(0, colon));
    out.tag = std::string(remainder.substr(colon + 1));
  } else {
    out.repository = std::string(remainder);
    out.tag = "latest";
  }
  if (!digest.empty()) out.tag = std::string(digest);
  if (registry == names.short_domain || registry == names.index_host || registry == names.api_host) {
    registry = names.api_host;
  } else if (!has_scheme(registry)) {
    registry = "https://" + registry;
  }
  if (registry.find(names.short_domain) != std::string::npos && out.repository.find('/') == std::string::npos) {
    out.repository = "library/" + out.repository;
  }
  out.registry = std::move(registry);
  return out;
}

std::string registry_base_url(const ImageReference& reference, const PublicRegistry& names) {
  if (reference.registry == names.api_host || reference.registry == names.short_domain) {
    return "https://" + names.api_host;
  }
  return reference.registry;
}

bool is_public_registry(std::string_view base_url, const PublicRegistry& names) {
  std::string_view rest = base_url;
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  return rest == names.api_host;
}

}  // namespace tidewharf::core::image
