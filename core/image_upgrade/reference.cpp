#include "core/image_upgrade/reference.hpp"

#include <vector>

namespace tidewharf::core::image_upgrade {

// Built once on first use and shared, so the reference stays valid as a default argument.
const PublicRegistry& public_registry() {
  static const PublicRegistry names;
  return names;
}

namespace {

constexpr std::string_view kGhcrHost = "ghcr.io";
constexpr std::string_view kQuayHost = "quay.io";
constexpr std::string_view kGitlabRegistryHost = "registry.gitlab.com";
constexpr std::string_view kAzureSuffix = ".azurecr.io";
constexpr std::string_view kAmazonSecondLevel = "amazonaws";
constexpr std::string_view kAmazonTopLevel = "com";

// Both readers test the first segment of a name the same way: it names a
// registry when it holds "." or ":" or is "localhost".
bool names_registry(std::string_view segment) {
  return !segment.empty() && (segment.find_first_of(".:") != std::string_view::npos || segment == "localhost");
}

// The registry segment of a name (before any "@"), when it has one.
std::string_view registry_segment(std::string_view name) {
  const auto slash = name.find('/');
  // Without a slash there is no registry: "localhost:5000" is the repository "localhost" with the
  // tag "5000".
  if (slash == std::string_view::npos) return {};
  const auto first = name.substr(0, slash);
  return names_registry(first) ? first : std::string_view{};
}

// Splits the host at its dots and checks labels by position, leaving the account and region free.
// "123.dkr.ecr.eu-west-1.amazonaws.com" has exactly the six labels needed; "dkr.ecr.amazonaws.com"
// has four and fails.
bool is_amazon_registry_host(std::string_view host) {
  std::vector<std::string_view> labels;
  for (std::size_t start = 0;;) {
    const auto dot = host.find('.', start);
    labels.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return labels.size() >= 6 && labels[1] == "dkr" && labels[2] == "ecr" &&
         labels[labels.size() - 2] == kAmazonSecondLevel && labels.back() == kAmazonTopLevel;
}

}  // namespace

ImageReference parse_image_reference(std::string_view reference, const PublicRegistry& names) {
  std::string_view name = reference;
  std::string_view digest;
  // The digest is cut off first, so that its own colon is not taken for a tag's.
  if (auto at = reference.find('@'); at != std::string_view::npos) {
    name = reference.substr(0, at);
    digest = reference.substr(at + 1);
  }
  std::string registry = names.api_host;
  std::string_view remainder = name;
  if (const auto segment = registry_segment(name); !segment.empty()) {
    registry = std::string(segment);
    // Also skips the slash, which registry_segment guarantees is there. A port goes with the
    // registry and can't be read as a tag below.
    remainder = name.substr(segment.size() + 1);
  }
  ImageReference out;
  auto colon = remainder.rfind(':');
  // A colon marks a tag only when no slash follows it: "team:x/app" stays whole and gets "latest".
  if (colon != std::string_view::npos && remainder.substr(colon + 1).find('/') == std::string_view::npos) {
    out.repository = std::string(remainder.substr(0, colon));
    out.reference = std::string(remainder.substr(colon + 1));
  } else {
    out.repository = std::string(remainder);
    out.reference = "latest";
  }
  // A digest wins over a tag, so "app:1@sha256:abc" yields "sha256:abc"; the empty one in "app@"
  // leaves "latest" in place.
  if (!digest.empty()) out.reference = std::string(digest);
  if (registry == names.short_domain || registry == names.index_host || registry == names.api_host) {
    registry = names.api_host;
  } else {
    registry = "https://" + registry;
  }
  // Runs after the public names became the API host, which by default contains the short domain.
  // With other names, the prefix depends on the short domain occurring in the registry text.
  if (registry.find(names.short_domain) != std::string::npos && out.repository.find('/') == std::string::npos) {
    out.repository = "library/" + out.repository;
  }
  out.registry = std::move(registry);
  return out;
}

std::string registry_base_url(const ImageReference& reference, const PublicRegistry& names) {
  if (reference.registry == names.api_host || reference.registry == names.short_domain) {
    return names.api_scheme + names.api_host;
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
  // Cuts at the path, query or fragment; with none of them the whole rest is kept. A port stays in
  // and makes the comparison fail.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  return rest == names.api_host;
}

std::string_view registry_kind_text(RegistryKind kind) {
  switch (kind) {
    case RegistryKind::DockerHub: return "dockerhub";
    case RegistryKind::Ghcr: return "ghcr";
    case RegistryKind::Quay: return "quay";
    case RegistryKind::GitlabCr: return "gitlab_cr";
    case RegistryKind::AzureCr: return "azure_cr";
    case RegistryKind::AwsEcr: return "aws_ecr";
    case RegistryKind::Custom: return "custom";
  }
  return "custom";
}

std::pair<RegistryKind, std::string> registry_kind_server(std::string_view reference, const PublicRegistry& names) {
  // With no "@" the find gives npos and the whole text is used.
  const auto host = registry_segment(reference.substr(0, reference.find('@')));
  const std::string https = "https://";
  if (host.empty() || host == names.short_domain || host == names.index_host || host == names.api_host) {
    return {RegistryKind::DockerHub, https + names.index_host + "/v1/"};
  }
  // The fixed services must match exactly, so "ghcr.io:443" falls through to Custom and keeps its
  // port in the server address.
  if (host == kGhcrHost) return {RegistryKind::Ghcr, https + std::string(kGhcrHost)};
  if (host == kQuayHost) return {RegistryKind::Quay, https + std::string(kQuayHost)};
  if (host == kGitlabRegistryHost) return {RegistryKind::GitlabCr, https + std::string(kGitlabRegistryHost)};
  const std::string server = https + std::string(host);
  if (host.ends_with(kAzureSuffix)) return {RegistryKind::AzureCr, server};
  if (is_amazon_registry_host(host)) return {RegistryKind::AwsEcr, server};
  return {RegistryKind::Custom, server};
}

}  // namespace tidewharf::core::image_upgrade
