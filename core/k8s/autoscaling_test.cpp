#include "core/k8s/autoscaling.hpp"

#include <gtest/gtest.h>

#include "core/error/core_error_test_support.hpp"
#include "core/k8s/policy.hpp"
#include "core/k8s/record_test_support.hpp"
#include "json/writer.hpp"

namespace tidewharf::core::k8s {
namespace {

using testing::expect_writers;
using testing::parse;

TEST(Autoscaler, RowsAndDefaults) {
  expect_writers(summarize_hpa(Field(parse(R"({"metadata":{"name":"h","namespace":"n"},
    "spec":{"scaleTargetRef":{"kind":"Deployment","name":"web"},"maxReplicas":5},
    "status":{"currentReplicas":2,"desiredReplicas":3,"conditions":[{"type":"AbleToScale","status":"True","lastTransitionTime":"2024-05-01T10:00:00Z"}]}})"))),
    R"({"name":"h","namespace":"n","targetApiVersion":"","targetKind":"Deployment","targetName":"web",)"
    R"("conditions":[{"conditionType":"AbleToScale","status":"True","reason":null,"message":null}],)"
    R"("minReplicas":1,"maxReplicas":5,"currentReplicas":2,"desiredReplicas":3,"age":"Unknown"})");
  expect_writers(summarize_hpa(Field(parse("{}"))),
    R"({"name":"","namespace":"","targetApiVersion":"","targetKind":"","targetName":"","conditions":[],)"
    R"("minReplicas":1,"maxReplicas":0,"currentReplicas":0,"desiredReplicas":0,"age":"Unknown"})");
}

TEST(Autoscaler, ReplicaPatch) {
  EXPECT_EQ(json::write(build_hpa_replicas_patch(2, 2)), R"({"spec":{"maxReplicas":2,"minReplicas":2}})");
  EXPECT_STREQ(error::core_error_of([] { build_hpa_replicas_patch(0, 5); }).what(),
               "invalid param: minReplicas must be at least 1");
  EXPECT_STREQ(error::core_error_of([] { build_hpa_replicas_patch(0, -1); }).what(),
               "invalid param: minReplicas must be at least 1");
  EXPECT_STREQ(error::core_error_of([] { build_hpa_replicas_patch(3, 2); }).what(),
               "invalid param: maxReplicas must be greater than or equal to minReplicas");
}

TEST(DisruptionBudget, Rows) {
  const struct {
    const char* budget;
    const char* row;
  } cases[] = {
      {R"({"metadata":{"name":"p","namespace":"n"},"spec":{"minAvailable":2,"maxUnavailable":"25%","unhealthyPodEvictionPolicy":"AlwaysAllow",
          "selector":{"matchLabels":{"app":"web"},"matchExpressions":[{"key":"tier","operator":"In","values":["a","b"]}]}},
          "status":{"disruptionsAllowed":1,"currentHealthy":3,"desiredHealthy":2,"expectedPods":3,"disruptedPods":{"x":"t"},
            "conditions":[{"type":"Other","status":"False","reason":"o"},{"type":"DisruptionAllowed","status":"True","reason":"SufficientPods"}]}})",
       R"j({"name":"p","namespace":"n","selector":"app=web,tier In (a,b)","minAvailable":"2","maxUnavailable":"25%","allowedDisruptions":1,)j"
       R"("currentHealthy":3,"desiredHealthy":2,"expectedPods":3,"disruptedPods":1,"conditionStatus":"True","conditionReason":"SufficientPods",)"
       R"("unhealthyPodEvictionPolicy":"AlwaysAllow","age":"Unknown"})"},
      {R"({"spec":{"selector":{}},"status":{"conditions":[{"type":"Other","status":"False","reason":"o"}]}})",
       R"({"name":"","namespace":"","selector":"{}","minAvailable":null,"maxUnavailable":null,"allowedDisruptions":0,)"
       R"("currentHealthy":0,"desiredHealthy":0,"expectedPods":0,"disruptedPods":0,"conditionStatus":"False","conditionReason":"o",)"
       R"("unhealthyPodEvictionPolicy":null,"age":"Unknown"})"},
      {R"({"spec":{"minAvailable":-1}})",
       R"({"name":"","namespace":"","selector":"-","minAvailable":"-1","maxUnavailable":null,"allowedDisruptions":0,)"
       R"("currentHealthy":0,"desiredHealthy":0,"expectedPods":0,"disruptedPods":0,"conditionStatus":null,"conditionReason":null,)"
       R"("unhealthyPodEvictionPolicy":null,"age":"Unknown"})"},
  };
  for (const auto& c : cases) expect_writers(summarize_pod_disruption_budget(Field(parse(c.budget))), c.row);
}

}  // namespace
}  // namespace tidewharf::core::k8s
