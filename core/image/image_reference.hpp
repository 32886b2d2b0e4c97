#pragma once

// Where an image reference lives in a registry: the registry's address, the
// repository and the tag (or digest), for registry look-ups. The public
// registry is known by the names in PublicRegistry.

#include <string>
#include <string_view>

namespace tidewharf::core::image {

// The names of the public registry and its token service. Settings: the
// defaults are Docker Hub's.
struct PublicRegistry {
  std::string short_domain = "docker.io";
  std::string index_host = "index.docker.io";
  std::string api_host = "registry-1.docker.io";
  std::string token_host = "auth.docker.io";
  std::string token_service = "registry.docker.io";
};

const PublicRegistry& public_registry();

struct ImageReference {
  // The bare API host of the public registry, or a URL with its scheme.
  std::string registry;
  std::string repository;
  // The tag, or the digest when the reference carried one.
  std::string tag;
  friend bool operator==(const ImageReference&, const ImageReference&) = default;
};

// Never fails: "busybox" is the public registry's "library/busybox" at
// "latest"; a first segment holding "." or ":" or being "localhost" names
// the registry, which gets "https://" unless it carries a scheme.
ImageReference parse_image_reference(std::string_view reference, const PublicRegistry& names = public_registry());

// The base URL of a parsed registry: "https://" and the API host for the
// public registry's bare names, the parsed registry otherwise.
std::string registry_base_url(const ImageReference& reference, const PublicRegistry& names = public_registry());

// Whether a base URL is the public registry's: its host is exactly the API
// host (a look-alike that merely contains the public names is not).
bool is_public_registry(std::string_view base_url, const PublicRegistry& names = public_registry());

}  // namespace tidewharf::core::image
