#include "core/k8s/deployment.hpp"

#include <gtest/gtest.h>

#include "core/error/core_error_test_support.hpp"
#include "core/k8s/record_test_support.hpp"
#include "core/k8s/restart.hpp"
#include "json/writer.hpp"

namespace tidewharf::core::k8s {
namespace {

using testing::expect_writers;
using testing::parse;

TEST(DeploymentRow, Fixtures) {
  const struct {
    const char* deployment;
    const char* row;
  } cases[] = {
      {R"({"metadata":{"name":"web","namespace":"n"},"spec":{"replicas":3,"strategy":{},"selector":{"matchLabels":{"app":"web"}},
          "template":{"spec":{"containers":[{"name":"a","ports":[{"containerPort":80}]},{"name":"b","ports":[{"containerPort":443},{"containerPort":8443}]}]}}}})",
       R"({"name":"web","namespace":"n","ready":"0/3","upToDate":0,"available":0,"age":"Unknown","strategy":"RollingUpdate","paused":false,"selector":{"app":"web"},)"
       R"("containerPorts":[{"name":null,"containerPort":80,"protocol":null,"hostPort":null},{"name":null,"containerPort":443,"protocol":null,"hostPort":null},)"
       R"({"name":null,"containerPort":8443,"protocol":null,"hostPort":null}]})"},
      {R"({"status":{"readyReplicas":2,"updatedReplicas":1,"availableReplicas":2}})",
       R"({"name":"","namespace":"","ready":"2/0","upToDate":1,"available":2,"age":"Unknown","strategy":"RollingUpdate","paused":false,"selector":{},"containerPorts":[]})"},
      {R"({"spec":{"strategy":{"type":"Recreate"},"paused":true}})",
       R"({"name":"","namespace":"","ready":"0/0","upToDate":0,"available":0,"age":"Unknown","strategy":"Recreate","paused":true,"selector":{},"containerPorts":[]})"},
  };
  for (const auto& c : cases) expect_writers(summarize_deployment(Field(parse(c.deployment))), c.row);
}

TEST(DeploymentDetail, MembersInTheirOwnOrder) {
  const auto d = parse(R"({"metadata":{"name":"web"},"spec":{"template":{"spec":{"containers":[{"name":"a","image":"nginx","resources":{"requests":{"cpu":"1"}}},{"name":"b"}]}}},
    "status":{"conditions":[{"type":"Progressing","status":"True"},{"type":"Available","status":"True"}]}})");
  const auto pod = parse(R"({"metadata":{"name":"web-1"}})");
  expect_writers(deployment_detail_from_k8s(Field(d), {Field(pod)}, {}),
    R"({"name":"web","namespace":"","ready":"0/0","upToDate":0,"available":0,"paused":false,"age":"Unknown","strategy":"RollingUpdate","selector":{},"containerPorts":[],)"
    R"("containerImages":[{"name":"a","image":"nginx","resources":{"cpuRequest":"1","cpuLimit":null,"memoryRequest":null,"memoryLimit":null}},{"name":"b","image":"","resources":null}],)"
    R"("conditions":[{"conditionType":"Available","status":"True","reason":null,"message":null,"lastTransition":null},)"
    R"({"conditionType":"Progressing","status":"True","reason":null,"message":null,"lastTransition":null}],)"
    R"("pods":[{"name":"web-1","namespace":"","controlledBy":null,"labels":{},"status":"Unknown","ready":"0/0","restarts":0,"age":"Unknown","ip":null,"node":null,"containers":[]}],"events":[]})");
}

TEST(DeploymentRevision, AnnotationTexts) {
  const struct {
    const char* text;
    std::optional<std::int64_t> revision;
  } cases[] = {{"3", 3},
               {"+3", 3},
               {"-2", -2},
               {"", std::nullopt},
               {" 3", std::nullopt},
               {"3a", std::nullopt},
               {"+", std::nullopt},
               {"12345678901234567890", std::nullopt},
               {"9223372036854775807", INT64_MAX},
               {"-9223372036854775808", INT64_MIN}};
  for (const auto& c : cases) {
    const nlohmann::json annotations = {{"deployment.kubernetes.io/revision", c.text}};
    EXPECT_EQ(deployment_revision_annotation(Field(annotations)), c.revision) << '"' << c.text << '"';
  }
  EXPECT_EQ(deployment_revision_annotation(Field()), std::nullopt);
}

TEST(DeploymentOwner, ExactKindAndName) {
  const auto metadata = parse(R"({"ownerReferences":[{"kind":"deployment","name":"web"},{"kind":"Deployment","name":"api"}]})");
  EXPECT_TRUE(is_owned_by_deployment(Field(metadata), "api"));
  EXPECT_FALSE(is_owned_by_deployment(Field(metadata), "web"));
  EXPECT_FALSE(is_owned_by_deployment(Field(parse("{}")), "web"));
}

TEST(WorkloadPatches, Documents) {
  EXPECT_EQ(json::write(build_restart_patch("2024-05-01T10:00:00.123+00:00")),
            R"({"spec":{"template":{"metadata":{"annotations":{"kubectl.kubernetes.io/restartedAt":"2024-05-01T10:00:00.123+00:00"}}}}})");
  EXPECT_EQ(json::write(build_container_image_patch(" web ", "\tnginx:1.27 ")),
            R"({"spec":{"template":{"spec":{"containers":[{"image":"nginx:1.27","name":"web"}]}}}})");
  EXPECT_STREQ(error::core_error_of([] { build_container_image_patch(" ", " "); }).what(),
               "invalid param: container name is required");
  EXPECT_STREQ(error::core_error_of([] { build_container_image_patch("web", "\u00a0"); }).what(),
               "invalid param: image is required");
  const auto rollback = build_rollback_patch(
      parse(R"({"metadata":{"labels":{"app":"web","pod-template-hash":"5d4f"}},"spec":{"containers":[{"name":"a","image":"x"}]}})"));
  EXPECT_EQ(rollback, parse(R"({"spec":{"template":{"metadata":{"labels":{"app":"web"}},"spec":{"containers":[{"name":"a","image":"x"}]}}}})"));
  EXPECT_EQ(build_rollback_patch(parse(R"({"spec":{}})")), parse(R"({"spec":{"template":{"spec":{}}}})"));
}

}  // namespace
}  // namespace tidewharf::core::k8s
