#pragma once

// Where an image reference lives in a registry: the registry's address, the
// repository and the reference (tag or digest), for registry look-ups; and
// which kind of registry it names, for choosing stored credentials. The
// public registry is known by the names in PublicRegistry.

#include <string>
#include <string_view>
#include <utility>

namespace tidewharf::core::image_upgrade {

// The names of the public registry and its token service. Settings, so that
// tests can aim them at stand-ins: the defaults are Docker Hub's.
struct PublicRegistry {
  std::string short_domain = "docker.io";
  std::string index_host = "index.docker.io";
  std::string api_host = "registry-1.docker.io";
  // The scheme of the API host's base address.
  std::string api_scheme = "https://";
  // The token endpoint, up to the query.
  std::string token_service_url = "https://auth.docker.io/token";
  std::string token_service = "registry.docker.io";
};

const PublicRegistry& public_registry();

struct ImageReference {
  // The bare API host of the public registry, or "https://" and the
  // registry segment as written.
  std::string registry;
  std::string repository;
  // The digest when the text carried one after "@", else the tag, else
  // "latest".
  std::string reference;
  friend bool operator==(const ImageReference&, const ImageReference&) = default;
};

// Never fails: "busybox" is the public registry's "library/busybox" at
// "latest"; a first segment holding "." or ":" or being "localhost" names
// the registry. Letter case is kept and never ignored.
ImageReference parse_image_reference(std::string_view reference, const PublicRegistry& names = public_registry());

// The base URL of a parsed registry: "https://" and the API host for the
// public registry's bare names, the parsed registry otherwise.
std::string registry_base_url(const ImageReference& reference, const PublicRegistry& names = public_registry());

// Whether a base URL is the public registry's: its host is exactly the API
// host (a look-alike that merely contains the public names is not).
bool is_public_registry(std::string_view base_url, const PublicRegistry& names = public_registry());

// The stored `type` of a saved registry.
enum class RegistryKind { DockerHub, Ghcr, Quay, GitlabCr, AzureCr, AwsEcr, Custom };

// "dockerhub", "ghcr", "quay", "gitlab_cr", "azure_cr", "aws_ecr", "custom".
std::string_view registry_kind_text(RegistryKind kind);

// The kind of the reference's registry and the server address its stored
// credentials are saved under ("https://" and the registry segment as
// written for the kinds that are not one fixed service).
std::pair<RegistryKind, std::string> registry_kind_server(std::string_view reference,
                                                          const PublicRegistry& names = public_registry());

}  // namespace tidewharf::core::image_upgrade
