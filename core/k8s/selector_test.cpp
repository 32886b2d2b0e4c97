/*
 * Checks the selector texts and the escaping of field selector values. The first test runs one
 * table of selectors through all three formatters, so their differences stand side by side in a
 * row. The second compares the exact field selector built for object events.
 */
#include "core/k8s/selector.hpp"

#include <gtest/gtest.h>

#include "core/k8s/client.hpp"

namespace tidewharf::core::k8s {
namespace {

// Each row holds one selector and its three expected texts. The rows cover labels given out of key
// order, the four common operators, Gt as an unknown one, an In without values, and selectors that
// yield no term.
TEST(Selectors, ThreeTextsOfOneSelector) {
  const struct {
    const char* selector;
    std::optional<std::string> workload;
    const char* policy;
    const char* budget;
  } cases[] = {
      {R"({"matchLabels":{"tier":"db","app":"web"},"matchExpressions":[{"key":"env","operator":"NotIn","values":["dev","test"]}]})",
       "app=web,tier=db,env notin (dev,test)", "pod:app=web,tier=db,env notin (dev,test)",
       "app=web,tier=db,env NotIn (dev,test)"},
      {R"({"matchLabels":{"app":"web"},"matchExpressions":[{"key":"tier","operator":"In","values":["a","b"]}]})",
       "app=web,tier in (a,b)", "pod:app=web,tier in (a,b)", "app=web,tier In (a,b)"},
      {R"({"matchExpressions":[{"key":"legacy","operator":"DoesNotExist"},{"key":"gpu","operator":"Exists"}]})",
       "!legacy,gpu", "pod:!legacy,gpu", "legacy DoesNotExist,gpu Exists"},
      {R"({"matchExpressions":[{"key":"n","operator":"Gt","values":["3"]}]})", std::nullopt, "pod:n Gt (3)",
       "n Gt (3)"},
      {R"({"matchExpressions":[{"key":"k","operator":"In"}]})", "k in ()", "pod:k in ()", "k In"},
      {R"({})", std::nullopt, "pod:*", "{}"},
      {R"({"matchLabels":{},"matchExpressions":[]})", std::nullopt, "pod:*", "{}"},
  };
  for (const auto& c : cases) {
    const auto selector = nlohmann::json::parse(c.selector);
    // The selector is printed on failure, since the loop would not otherwise tell which row broke.
    EXPECT_EQ(format_label_selector(Field(selector)), c.workload) << c.selector;
    EXPECT_EQ(format_prefixed_selector(Field(selector), "pod"), c.policy) << c.selector;
    EXPECT_EQ(disruption_budget_selector(Field(selector)), c.budget) << c.selector;
  }
  // A default Field stands for an absent selector, which no JSON text in the table can express.
  EXPECT_EQ(format_label_selector(Field()), std::nullopt);
}

// Commas separate terms and equals signs split them, so both must come out with a backslash when
// they are part of a name.
TEST(FieldSelectors, ValuesAreEscaped) {
  EXPECT_EQ(object_events_field_selector("web").field_selector, "involvedObject.name=web");
  EXPECT_EQ(object_events_field_selector("web", "Deployment").field_selector,
            "involvedObject.name=web,involvedObject.kind=Deployment");
  // A name can never smuggle in a term of its own.
  EXPECT_EQ(object_events_field_selector("a,involvedObject.kind=Secret").field_selector,
            "involvedObject.name=a\\,involvedObject.kind\\=Secret");
  // The backslash is doubled too, or it would read as the start of an escape: a\b becomes a\\b.
  EXPECT_EQ(escape_field_selector_value("a\\b"), "a\\\\b");
  const auto p = object_events_field_selector("x");
  // The builder sets the field selector alone; the label selector, limit and resource version stay
  // unset.
  EXPECT_FALSE(p.label_selector || p.limit || p.resource_version);
}

}  // namespace
}  // namespace tidewharf::core::k8s
