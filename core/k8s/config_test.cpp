#include "core/k8s/config.hpp"

#include <gtest/gtest.h>

#include "core/k8s/record_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

using testing::expect_writers;
using testing::parse;

std::vector<nlohmann::json> list(const char* text) {
  const auto v = parse(text);
  return {v.begin(), v.end()};
}

const char* pods = R"([
  {"metadata":{"name":"web","namespace":"prod"},"spec":{
    "volumes":[{"name":"v2","configMap":{"name":"cfg"}},{"name":"v1","configMap":{"name":"cfg"}},{"name":"p","projected":{"sources":[{"configMap":{"name":"cfg"}}]}},
               {"name":"s","secret":{"secretName":"db"}}],
    "initContainers":[{"name":"init","envFrom":[{"configMapRef":{"name":"only-init"}}]}],
    "containers":[{"name":"app","envFrom":[{"configMapRef":{"name":"cfg"},"secretRef":{"name":"db"}}],
      "env":[{"name":"A","valueFrom":{"configMapKeyRef":{"name":"cfg","key":"k"}}},{"name":"B","valueFrom":{"configMapKeyRef":{"name":"cfg","key":"k"}}},
             {"name":"U","valueFrom":{"secretKeyRef":{"name":"db","key":"user"}}}]}],
    "imagePullSecrets":[{"name":"db"},{"name":"regcred"}]}},
  {"metadata":{"name":"api","namespace":"prod"},"spec":{"containers":[{"name":"c","envFrom":[{"configMapRef":{"name":"cfg"}}]}]}},
  {"metadata":{"name":"x","namespace":"dev"},"spec":{"containers":[{"name":"c","envFrom":[{"configMapRef":{"name":"cfg"}}]}]}},
  {"metadata":{"name":"nospec","namespace":"prod"}},
  {"metadata":{"namespace":"prod"},"spec":{"containers":[{"name":"c","envFrom":[{"configMapRef":{"name":"cfg"}}]}]}}])";

TEST(ConfigMap, RowsDetailAndConsumers) {
  const auto cm = parse(R"({"metadata":{"name":"cfg","namespace":"prod","uid":"u","labels":{"a":"b"}},"data":{"z":"1","a":"2"},"binaryData":{"bin":"AA=="}})");
  expect_writers(summarize_config_map(Field(cm)), R"({"name":"cfg","namespace":"prod","dataCount":2,"dataKeys":["a","z"],"labels":{"a":"b"},"age":"Unknown"})");
  const auto index = find_config_map_consumers(list(pods));
  expect_writers(config_map_detail_from_k8s(Field(cm), index),
    R"({"name":"cfg","namespace":"prod","labels":{"a":"b"},"annotations":{},"data":{"a":"2","z":"1"},"uid":"u","resourceVersion":"","creationTimestamp":null,)"
    R"("consumers":[{"name":"api","namespace":"prod","volumes":[],"envFromContainers":["c"],"keyRefs":[]},)"
    R"({"name":"web","namespace":"prod","volumes":["v1","v2"],"envFromContainers":["app"],"keyRefs":[{"container":"app","key":"k"}]}]})");
  EXPECT_FALSE(config_map_detail_from_k8s(Field(cm), std::nullopt).consumers);
  const auto unused = parse(R"({"metadata":{"name":"none","namespace":"prod"}})");
  ASSERT_TRUE(lookup_config_map_consumers(Field(unused), index));
  EXPECT_TRUE(lookup_config_map_consumers(Field(unused), index)->empty());
  EXPECT_FALSE(lookup_config_map_consumers(Field(parse(R"({"metadata":{"name":"cfg"}})")), index));
  const auto init = lookup_config_map_consumers(Field(parse(R"({"metadata":{"name":"only-init","namespace":"prod"}})")), index);
  ASSERT_EQ(init->size(), 1u);
  EXPECT_EQ((*init)[0].env_from_containers, std::vector<std::string>{"init"});
  expect_writers(summarize_config_map(Field(parse(R"({"binaryData":{"b":"x"}})"))),
                 R"({"name":"","namespace":"","dataCount":0,"dataKeys":[],"labels":{},"age":"Unknown"})");
}

TEST(Secret, KeyNamesOnlyAndConsumers) {
  const auto secret = parse(R"({"metadata":{"name":"db","namespace":"prod","labels":{"b":"1","a":"2"},"annotations":{"note":"pw=hunter2"}},
    "data":{"pass":"aHVudGVyMg==","user":"YQ=="},"stringData":{"user":"a","token":"t"}})");
  expect_writers(summarize_secret_row(Field(secret)),
    R"({"name":"db","namespace":"prod","type":"Opaque","keyCount":3,"keyNames":["pass","token","user"],"labelKeys":["a","b"],"annotationKeys":["note"],"age":"Unknown"})");
  expect_writers(summarize_secret(Field(secret)),
    R"({"name":"db","namespace":"prod","type":"Opaque","labelKeys":["a","b"],"annotationKeys":["note"],"keyNames":["pass","token","user"],"keyCount":3,"createdAt":null})");
  for (const auto& text : {json::to_text(summarize_secret_row(Field(secret))), json::to_text(summarize_secret(Field(secret)))}) {
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("aHVudGVyMg"), std::string::npos);
  }
  const auto consumers = find_secret_consumers(list(pods), "db");
  ASSERT_EQ(consumers.size(), 1u);
  expect_writers(consumers[0], R"({"name":"web","namespace":"prod","volumes":["s"],"envFromContainers":["app"],)"
                               R"("keyRefs":[{"container":"app","key":"user"}],"imagePullSecrets":["db"]})");
  const auto pull_only = find_secret_consumers(list(pods), "regcred");
  ASSERT_EQ(pull_only.size(), 1u);
  EXPECT_EQ(pull_only[0].image_pull_secrets, std::vector<std::string>{"regcred"});
  EXPECT_EQ(lookup_secret_consumers(Field(secret), index_secret_consumers(list(pods)))->size(), 1u);
  EXPECT_EQ(summarize_secret_row(Field(parse("{}"))).type, "Opaque");
}

TEST(ServiceAccount, References) {
  expect_writers(summarize_service_account(Field(parse(R"({"metadata":{"name":"sa","annotations":{"a":"b"}},
      "secrets":[{"name":"t1"},{"namespace":"x"}],"imagePullSecrets":[{"name":"reg"}]})"))),
    R"({"name":"sa","namespace":"","secrets":["t1"],"imagePullSecrets":["reg"],"annotations":{"a":"b"},"age":"Unknown"})");
}

}  // namespace
}  // namespace tidewharf::core::k8s
