/*
 * Pins how references are split, which base URLs count as the public registry, and which kind and
 * login server a reference maps to. Each test walks a table and prints the failing input with the
 * result. The expected values rest on the default Docker Hub names, as no test passes names of its
 * own. The parsing and kind tables share several inputs, since both readers must see the same
 * registry in a reference.
 */
#include "core/image_upgrade/reference.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::image_upgrade {
namespace {

TEST(ImageReference, Parsing) {
  // Expected values are in the order registry, repository, reference. The rows pair near
  // neighbours: a port with and without a tag, a digest with and without a tag, and a colon that
  // belongs to a port, a tag or a path.
  struct Case {
    std::string in;
    ImageReference out;
  } cases[] = {
      {"busybox", {"registry-1.docker.io", "library/busybox", "latest"}},
      {"busybox:1.36", {"registry-1.docker.io", "library/busybox", "1.36"}},
      {"docker.io/nginx", {"registry-1.docker.io", "library/nginx", "latest"}},
      {"index.docker.io/user/app:v2", {"registry-1.docker.io", "user/app", "v2"}},
      {"user/app", {"registry-1.docker.io", "user/app", "latest"}},
      {"ghcr.io/org/tool:1", {"https://ghcr.io", "org/tool", "1"}},
      {"localhost/app", {"https://localhost", "app", "latest"}},
      {"127.0.0.1:5000/app:dev", {"https://127.0.0.1:5000", "app", "dev"}},
      {"127.0.0.1:5000/app", {"https://127.0.0.1:5000", "app", "latest"}},
      {"app@sha256:abc", {"registry-1.docker.io", "library/app", "sha256:abc"}},
      {"app:1@sha256:abc", {"registry-1.docker.io", "library/app", "sha256:abc"}},
      {"app@", {"registry-1.docker.io", "library/app", "latest"}},
      // A look-alike host keeps its name and, holding the short domain, its
      // one-segment repository gets "library/" like the parser always did.
      {"docker.io.evil.example/app", {"https://docker.io.evil.example", "library/app", "latest"}},
      {"localhost:5000", {"registry-1.docker.io", "library/localhost", "5000"}},
      {"myregistry:5000/team:x/app", {"https://myregistry:5000", "team:x/app", "latest"}},
      {"app:feature/x", {"https://app:feature", "x", "latest"}},
      {"docker.io/team/app", {"registry-1.docker.io", "team/app", "latest"}},
      // Case is never ignored: an upper-case short name is another registry.
      {"DOCKER.IO/nginx", {"https://DOCKER.IO", "nginx", "latest"}},
      {"/app", {"registry-1.docker.io", "/app", "latest"}},
      {"", {"registry-1.docker.io", "library/", "latest"}},
  };
  // The defaulted equality compares all three fields, so a wrong split in one of them fails the
  // row.
  for (const auto& c : cases) EXPECT_EQ(parse_image_reference(c.in), c.out) << c.in;
}

TEST(ImageReference, OnlyTheApiHostItselfIsThePublicRegistry) {
  EXPECT_EQ(registry_base_url(parse_image_reference("busybox")), "https://registry-1.docker.io");
  EXPECT_EQ(registry_base_url(parse_image_reference("ghcr.io/o/t")), "https://ghcr.io");
  // The false rows hold the public name as part of a longer host or in the path, so a substring or
  // prefix test would wrongly accept them. The "/v2/" row shows that a path after the exact host
  // does no harm.
  struct Case {
    std::string url;
    bool is_public;
  } cases[] = {
      {"https://registry-1.docker.io", true},
      {"https://registry-1.docker.io/v2/", true},
      {"https://docker.io.evil.example", false},
      {"https://registry-1.docker.io.evil.example", false},
      {"https://evil.example/docker.io", false},
      {"https://127.0.0.1:5000", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_public_registry(c.url), c.is_public) << c.url;
}

TEST(ImageReference, RegistryKindsAndTheirServers) {
  // The kind is written as its stored text, so the table checks registry_kind_text as well. Port
  // rows show that a known service on an explicit port becomes "custom", with the port kept in its
  // server. The two odd Amazon hosts fail for different reasons: one has too few labels, the other
  // ends in "cn" rather than "com".
  struct Case {
    std::string in;
    std::string kind;
    std::string server;
  } cases[] = {
      {"nginx", "dockerhub", "https://index.docker.io/v1/"},
      {"docker.io/team/app", "dockerhub", "https://index.docker.io/v1/"},
      {"registry-1.docker.io/team/app@sha256:abc", "dockerhub", "https://index.docker.io/v1/"},
      {"", "dockerhub", "https://index.docker.io/v1/"},
      {"ghcr.io/owner/app:1.0", "ghcr", "https://ghcr.io"},
      {"ghcr.io:443/owner/app", "custom", "https://ghcr.io:443"},
      {"quay.io/org/app", "quay", "https://quay.io"},
      {"registry.gitlab.com/g/p", "gitlab_cr", "https://registry.gitlab.com"},
      {"team.azurecr.io/app", "azure_cr", "https://team.azurecr.io"},
      {"team.azurecr.io:443/app", "custom", "https://team.azurecr.io:443"},
      {"123.dkr.ecr.eu-west-1.amazonaws.com/app", "aws_ecr", "https://123.dkr.ecr.eu-west-1.amazonaws.com"},
      {"dkr.ecr.amazonaws.com/app", "custom", "https://dkr.ecr.amazonaws.com"},
      {"123.dkr.ecr.cn-north-1.amazonaws.com.cn/app", "custom", "https://123.dkr.ecr.cn-north-1.amazonaws.com.cn"},
      {"127.0.0.1:5000/app", "custom", "https://127.0.0.1:5000"},
      // The host comes before the first "@" and only when a "/" follows it.
      {"app@ghcr.io/x", "dockerhub", "https://index.docker.io/v1/"},
      {"DOCKER.IO/nginx", "custom", "https://DOCKER.IO"},
  };
  for (const auto& c : cases) {
    // An empty reference is among the inputs: it has no registry segment, so it takes the public
    // registry's kind and server.
    const auto [kind, server] = registry_kind_server(c.in);
    EXPECT_EQ(registry_kind_text(kind), c.kind) << c.in;
    EXPECT_EQ(server, c.server) << c.in;
  }
}

}  // namespace
}  // namespace tidewharf::core::image_upgrade
