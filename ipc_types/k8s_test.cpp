#include "ipc_types/k8s.hpp"

#include <gtest/gtest.h>

#include "ipc_types/read_cases.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

TEST(K8sParams, ReadEveryClusterRecord) {
  check<K8sClusterOnlyParams>({
      {R"({"clusterId":"c","namespace":1})", R"({"clusterId":"c"})"},
      {"{}", "missing field `clusterId`"},
      {R"(["c"])", R"({"clusterId":"c"})"},
      {"[]", "invalid length 0, expected struct K8sClusterOnlyParams with 1 element"},
  });
  check<ListK8sNamespacesParams>({{R"("c")", "invalid type: string \"c\", expected struct ListK8sNamespacesParams"}});
  check<K8sApiResourceListParams>({{"[]", "invalid length 0, expected struct K8sApiResourceListParams with 1 element"}});
  check<K8sClusterNameParams>({
      {R"({"clusterId":"c","name":"n"})", R"({"clusterId":"c","name":"n"})"},
      {R"({"name":"n"})", "missing field `clusterId`"},
      {R"(["c"])", "invalid length 1, expected struct K8sClusterNameParams with 2 elements"},
  });
  check<K8sNamespaceOnlyParams>({
      {R"({"clusterId":"c"})", "missing field `namespace`"},
      {R"({"clusterId":"c","namespace":null})", "invalid type: null, expected a string"},
  });
  check<K8sOverviewParams>({
      {R"({"clusterId":"c"})", R"({"clusterId":"c","namespace":null})"},
      {R"(["c"])", R"({"clusterId":"c","namespace":null})"},
      {R"(["c",null])", R"({"clusterId":"c","namespace":null})"},
      {R"(["c","ns",1])", "invalid length 3, expected fewer elements in array"},
  });
  check<K8sNameParams>({
      {R"({"namespace":"ns","name":"n"})", "missing field `clusterId`"},
      {R"({"clusterId":"c","namespace":"ns","name":"n","podName":"p"})", R"({"clusterId":"c","namespace":"ns","name":"n"})"},
      {R"(["c","ns"])", "invalid length 2, expected struct K8sNameParams with 3 elements"},
  });
  check<K8sEventsParams>({
      {R"({"clusterId":"c","namespace":null})",
       R"({"clusterId":"c","namespace":null,"eventType":null,"involvedKind":null})"},
      {R"(["c",null,"Warning"])", R"({"clusterId":"c","namespace":null,"eventType":"Warning","involvedKind":null})"},
      {R"({"clusterId":"c","eventType":7})", "invalid type: integer `7`, expected a string"},
  });
  const std::string pod = R"({"clusterId":"c","namespace":"ns","podName":"p",)";
  check<K8sFetchPodLogsParams>({
      {pod + R"("tailLines":0})",
       pod + R"("tailLines":0})"},
      {pod + R"("tailLines":-5})", "invalid value: integer `-5`, expected u32"},
      {pod + R"("tailLines":100.0})", "invalid type: floating point `100.0`, expected u32"},
      {pod + R"("tailLines":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {pod + R"("previous":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"clusterId":"c","namespace":"ns"})", "missing field `podName`"},
      {R"(["c","ns","p",null,true])",
       pod + R"("previous":true})"},
      {R"(["c","ns","p"])", R"({"clusterId":"c","namespace":"ns","podName":"p"})"},
      {R"([])", "invalid length 0, expected struct K8sFetchPodLogsParams with 8 elements"},
      {R"(["c","ns"])", "invalid length 2, expected struct K8sFetchPodLogsParams with 8 elements"},
      {R"(["c","ns","p",null,null,null,null,null,null])", "invalid length 9, expected fewer elements in array"},
  });
  check<K8sResourceListParams>({
      {R"({"clusterId":"c","apiResource":"pods"})", R"({"clusterId":"c","apiResource":"pods"})"},
      {R"({"clusterId":"c"})", "missing field `apiResource`"},
  });
  check<K8sResourceYamlParams>({
      {R"({"clusterId":"c","apiResource":"pods","name":"n"})", R"({"clusterId":"c","apiResource":"pods","name":"n"})"},
      {R"({"clusterId":"c","apiResource":"pods","namespace":"ns"})", "missing field `name`"},
      {R"(["c","pods"])", "invalid length 3, expected struct K8sResourceYamlParams with 4 elements"},
      {R"(["c","pods",null,"n"])", R"({"clusterId":"c","apiResource":"pods","name":"n"})"},
      {R"({"apiResource":1,"clusterId":2})", "invalid type: integer `1`, expected a string"},
  });
}

}  // namespace
}  // namespace tidewharf::ipc
