/*
 * Pins the digests and written form that templates and rendered compose texts are fingerprinted
 * with, and the way titles become ids. The configs start from canonical_config_for_stack and are
 * varied one property at a time, so an unequal digest has a single cause. The fixed hexadecimal
 * values depend on the exact bytes written, so a change of key order, spacing or separator breaks
 * them.
 */
#include "core/apps/content_hash.hpp"

#include <gtest/gtest.h>

#include "core/apps/slug.hpp"

namespace tidewharf::core::apps {
namespace {

// Digests from sha256sum of the written bytes.
TEST(ContentHash, DigestsOfTheWrittenBytes) {
  const auto config = canonical_config_for_stack({"media"});
  EXPECT_EQ(compute_template_content_hash(config),
            "ceb6a77a43ad2f42816a2b7a83cfb9cf2a3c7cdf270067e89131054845260bf4");
  // An empty compose text must not hash like an absent one, so these two digests differ.
  EXPECT_EQ(compute_template_content_hash(config, ""),
            "00d705204573950d18f6773f58bef90360dddbb52f3b3535b78d8ece340f0967");
  EXPECT_EQ(compute_template_content_hash(config, "services: {}\n"),
            "9f1be5737f0943efdcf28eb8e4acc64398a186d6e479a544a9ee06bc47ea5912");
  EXPECT_EQ(compute_rendered_compose_hash("", ""),
            "db19b1a345c6acd15ae12efe1dc66053f6db0016abb5d92b3d31def00a16b44c");
  EXPECT_EQ(compute_rendered_compose_hash("a", "b"),
            "48598dd90bb8ba1e08734579fded3409509bfd1c308fafbb3d9d3a99b4368995");
  // Swapping the two texts must change the digest, since they have different roles in it.
  EXPECT_NE(compute_rendered_compose_hash("b", "a"), compute_rendered_compose_hash("a", "b"));
}

// Inserting labels in another order gives the same digest, while swapping categories or ports
// gives a new one. Resetting b from a between the steps keeps earlier differences out of the later
// comparisons.
TEST(ContentHash, OrderOfLabelsDoesNotCountOrderOfListsDoes) {
  auto a = canonical_config_for_stack({"media", "tools"});
  auto b = a;
  a.labels.emplace("x", "1");
  a.labels.emplace("y", "2");
  b.labels.emplace("y", "2");
  b.labels.emplace("x", "1");
  EXPECT_EQ(compute_template_content_hash(a), compute_template_content_hash(b));
  b = a;
  std::swap(b.categories[0], b.categories[1]);
  EXPECT_NE(compute_template_content_hash(a), compute_template_content_hash(b));
  b = a;
  a.ports = {{.host = "1", .container = "1"}, {.host = "2", .container = "2"}};
  b.ports = {a.ports[1], a.ports[0]};
  EXPECT_NE(compute_template_content_hash(a), compute_template_content_hash(b));
}

// Fields without a value are written as null or as empty containers rather than left out, and a
// repeated category stays repeated.
TEST(ContentHash, StackConfigWrittenForm) {
  EXPECT_EQ(write_canonical_config_json(canonical_config_for_stack({"media", "tools", "media"})),
            R"({"kind":"stack","image":null,"categories":["media","tools","media"],"restartPolicy":null,)"
            R"("env":[],"volumes":[],"ports":[],"network":{"mode":"default"},"labels":{},"command":null})");
  EXPECT_NE(write_canonical_config_json(canonical_config_for_stack({})).find(R"("categories":[])"),
            std::string::npos);
}

// A run of other characters becomes one hyphen, and none stays at either end. The two bytes of the
// accented letter and the space after it form one such run, giving "caf-2". When nothing is left,
// the slug is "app".
TEST(Slug, Titles) {
  const std::pair<const char*, const char*> cases[] = {
      {"Nginx Proxy Manager", "nginx-proxy-manager"},
      {"  Home--Assistant!! ", "home-assistant"},
      {"A__B", "a-b"},
      {"Caf\xc3\xa9 2", "caf-2"},
      {"Tool 1.2 beta", "tool-1-2-beta"},
      {"!!!", "app"},
      {"   ", "app"},
      {"\xc3\xa9\xc3\xa8", "app"},
      {"", "app"},
  };
  for (const auto& [title, slug] : cases) EXPECT_EQ(slugify_external_id(title), slug) << title;
}

// In the first run "foo-2" is already given to the second "foo", so the literal "foo-2" becomes
// "foo-2-2" and the last "foo" moves on to "foo-3".
TEST(Slug, UniqueIdsWithinOneRun) {
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> runs = {
      {{"foo", "foo", "foo-2", "foo"}, {"foo", "foo-2", "foo-2-2", "foo-3"}},
      {{"foo-2", "foo", "foo"}, {"foo-2", "foo", "foo-3"}},
      {{"app", "app", "app"}, {"app", "app-2", "app-3"}},
  };
  for (const auto& [slugs, ids] : runs) {
    // The counts carry state from call to call, so each run needs fresh ones.
    ExternalIdCounts counts;
    std::vector<std::string> got;
    for (const auto& s : slugs) got.push_back(unique_external_id(s, counts));
    EXPECT_EQ(got, ids);
  }
}

}  // namespace
}  // namespace tidewharf::core::apps
