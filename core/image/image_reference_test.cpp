#include "core/image/image_reference.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::image {
namespace {

TEST(ImageReference, Parsing) {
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
  };
  for (const auto& c : cases) EXPECT_EQ(parse_image_reference(c.in), c.out) << c.in;
}

TEST(ImageReference, OnlyTheApiHostItselfIsThePublicRegistry) {
  EXPECT_EQ(registry_base_url(parse_image_reference("busybox")), "https://registry-1.docker.io");
  EXPECT_EQ(registry_base_url(parse_image_reference("ghcr.io/o/t")), "https://ghcr.io");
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

}  // namespace
}  // namespace tidewharf::core::image
