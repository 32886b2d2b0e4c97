// The helpers of the commands on any resource type: group versions, the two
// finders and the fields an export leaves out.

#include "gui/commands/k8s/yaml.hpp"

#include <gtest/gtest.h>

namespace tidewharf::gui::commands::k8s {
namespace {

using core::k8s::ApiDiscovery;
using core::k8s::DiscoveredResource;
using nlohmann::json;

// What follows the last slash is the version and what precedes it the group, so "a/b/v1" gives
// "a/b" and "v1". Without a slash the whole text is the version. A slash at either end leaves that
// side empty and is no error.
TEST(K8sYamlHelpers, SplitsAnApiVersionAtItsLastSlash) {
  const struct {
    const char* text;
    const char* group;
    const char* version;
  } cases[] = {{"apps/v1", "apps", "v1"}, {"v1", "", "v1"}, {"a/b/v1", "a/b", "v1"},
               {"apps/", "apps", ""},     {"", "", ""},     {"/v1", "", "v1"}};
  for (const auto& c : cases) {
    const auto [group, version] = split_api_version(c.text);
    EXPECT_EQ(group, c.group) << c.text;
    EXPECT_EQ(version, c.version) << c.text;
  }
}

TEST(K8sYamlHelpers, FindersLookInExactlyOneGroupVersion) {
  const DiscoveredResource deploy{"apps", "v1", "apps/v1", "Deployment", "deployments", true, {"get"}, {}};
  const DiscoveredResource beta{"apps", "v1beta1", "apps/v1beta1", "Deployment", "deployments", true, {}, {}};
  // Exists under v1beta1 alone, so a lookup with apps/v1 must miss instead of falling over to
  // another version.
  const DiscoveredResource only_beta{"apps", "v1beta1", "apps/v1beta1", "Old", "olds", true, {}, {}};
  const DiscoveredResource first{"", "v1", "v1", "Pod", "pods", true, {}, {}};
  // Differs from `first` only in the flag read back as `namespaced`, which tells the two apart
  // when one is returned.
  const DiscoveredResource second{"", "v1", "v1", "Pod", "pods", false, {}, {}};
  ApiDiscovery discovery{{"apps", {{{"v1", {deploy}}, {"v1beta1", {beta, only_beta}}}, "v1"}},
                         {"", {{{"v1", {first, second}}}, "v1"}}};
  EXPECT_EQ(find_api_resource_by_type(discovery, "deployments", "apps/v1")->version, "v1");
  EXPECT_EQ(find_api_resource_by_type(discovery, "deployments", "apps/v1beta1")->version, "v1beta1");
  EXPECT_EQ(find_api_resource_by_type(discovery, "olds", "apps/v1beta1")->kind, "Old");
  EXPECT_FALSE(find_api_resource_by_type(discovery, "olds", "apps/v1"));
  EXPECT_EQ(find_api_resource_by_kind(discovery, "Deployment", "apps/v1")->plural, "deployments");
  EXPECT_TRUE(find_api_resource_by_type(discovery, "pods", "v1")->namespaced) << "the first match counts";
  // A lookup by type takes the exact lower-case plural: singular, short and capitalised forms find
  // nothing.
  for (const char* type : {"deployment", "deploy", "Deployment", "Deployments"})
    EXPECT_FALSE(find_api_resource_by_type(discovery, type, "apps/v1")) << type;
  EXPECT_FALSE(find_api_resource_by_kind(discovery, "deployments", "apps/v1"));
  EXPECT_FALSE(find_api_resource_by_kind(discovery, "Deployment", "apps/v2"));
  EXPECT_FALSE(find_api_resource_by_kind(discovery, "Deployment", "batch/v1"));
  // The core group is the empty string. "core/v1" splits into a group named core, which the map
  // does not hold.
  EXPECT_FALSE(find_api_resource_by_kind(discovery, "Pod", "core/v1"));
}

// At the root `status` goes, and from the root metadata go uid, resourceVersion, generation,
// selfLink and managedFields, while creationTimestamp stays. The same names deeper down, such as a
// label called uid, are kept. Metadata that is no object is left as it is, and so is a root that
// is an array, a string or null.
TEST(K8sYamlHelpers, StripsOnlyTheServerFieldsAtTheTop) {
  const struct {
    json in;
    json out;
  } cases[] = {
      {{{"status", {{"phase", "Running"}}},
        {"metadata",
         {{"name", "a"}, {"uid", "u"}, {"resourceVersion", "7"}, {"generation", 2}, {"selfLink", "/x"},
          {"managedFields", json::array()}, {"creationTimestamp", "t"}, {"labels", {{"uid", "keep"}}}}},
        {"spec", {{"status", "keep"}, {"metadata", {{"uid", "keep"}}}}}},
       {{"metadata", {{"name", "a"}, {"creationTimestamp", "t"}, {"labels", {{"uid", "keep"}}}}},
        {"spec", {{"status", "keep"}, {"metadata", {{"uid", "keep"}}}}}}},
      {{{"metadata", "text"}, {"status", 1}}, {{"metadata", "text"}}},
      {{{"kind", "X"}}, {{"kind", "X"}}},
      {json::array({{{"status", 1}}}), json::array({{{"status", 1}}})},
      {"text", "text"},
      {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // The helper edits in place, so it gets a copy and `c.in` stays whole for the failure text.
    json value = c.in;
    strip_server_fields(value);
    EXPECT_EQ(value, c.out) << c.in.dump();
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
