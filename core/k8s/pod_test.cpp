/*
 * Checks the pod builders by feeding them JSON objects and comparing the written records with
 * exact expected text. Because names, nulls and member order are all part of that text, a change
 * to a record definition shows up here as well as a change to a builder. The first test covers
 * list rows, the second describes a pod that uses nearly all the supported parts, and the last
 * describes one that has only a name.
 */
#include "core/k8s/pod.hpp"

#include <gtest/gtest.h>

#include "core/k8s/record_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

using testing::expect_writers;
using testing::parse;

// The fixtures separate the two sources a row draws on: the spec supplies the declared count,
// while the statuses supply the ready count, the restarts and the container rows. Each case leaves
// a different part out. The second also gives a container two states at once to fix which one
// wins, lists the controlling owner second so that taking the first would fail, and gives the
// labels out of order to show that they are written sorted by key.
TEST(PodRow, Fixtures) {
  const struct {
    const char* pod;
    const char* row;
  } cases[] = {
      // No status: Unknown, 0 of the pod's declared containers, no rows.
      {R"({"metadata":{"name":"p","namespace":"ns"},"spec":{"containers":[{"name":"a"},{"name":"b"}],"nodeName":"n1"}})",
       R"({"name":"p","namespace":"ns","controlledBy":null,"labels":{},"status":"Unknown","ready":"0/2","restarts":0,"age":"Unknown","ip":null,"node":"n1","containers":[]})"},
      // Two of three containers reported, one ready; restarts add up.
      {R"({"metadata":{"name":"q","labels":{"b":"2","a":"1"},"ownerReferences":[{"apiVersion":"apps/v1","kind":"ReplicaSet","name":"rs-a"},{"apiVersion":"apps/v1","kind":"ReplicaSet","name":"rs-b","controller":true}]},
          "spec":{"containers":[{"name":"a"},{"name":"b"},{"name":"c"}]},
          "status":{"phase":"Running","podIP":"10.0.0.5","containerStatuses":[
            {"name":"a","image":"nginx","ready":true,"restartCount":2,"state":{"waiting":{"reason":"R"},"terminated":{"reason":"T"}}},
            {"name":"b","image":"redis","ready":false,"restartCount":5,"state":{"running":{},"waiting":{"reason":"W"}}}]}})",
       R"({"name":"q","namespace":"","controlledBy":{"apiVersion":"apps/v1","kind":"ReplicaSet","name":"rs-b"},"labels":{"a":"1","b":"2"},"status":"Running","ready":"1/3","restarts":7,"age":"Unknown","ip":"10.0.0.5","node":null,"containers":[)"
       R"({"name":"a","image":"nginx","ready":true,"restartCount":2,"state":"waiting","stateDetail":"R"},)"
       R"({"name":"b","image":"redis","ready":false,"restartCount":5,"state":"running","stateDetail":null}]})"},
      // More statuses than spec containers; a status without state.
      {R"({"status":{"containerStatuses":[{"name":"x","image":"i","ready":true,"restartCount":0}]}})",
       R"({"name":"","namespace":"","controlledBy":null,"labels":{},"status":"Unknown","ready":"1/0","restarts":0,"age":"Unknown","ip":null,"node":null,"containers":[{"name":"x","image":"i","ready":true,"restartCount":0,"state":"unknown","stateDetail":null}]})"},
  };
  // The parsed object is a temporary that lives until the end of this statement, so the Field made
  // from it is valid for the whole call.
  for (const auto& c : cases) expect_writers(pod_summary_from_k8s(Field(parse(c.pod))), c.row);
}

// Uses one large pod so that the parts are also checked together, for example that a container's
// environment rows come from env first and envFrom second.
TEST(PodDetail, ContainersEnvironmentVolumesAndScheduling) {
  // Several entries are here for their edge cases. The port 70000 does not fit in 16 bits, one
  // toleration and one envFrom entry are empty objects, and the other envFrom entry holds two
  // references at once. The variable X has a valueFrom without a known source, and the two
  // resource fields differ only in having a container name. The second container has no status,
  // image or ports, and the nfs volume is a kind without its own label. Both service account keys
  // are set, with different values.
  const auto pod = parse(R"({"metadata":{"name":"web-1","namespace":"prod","creationTimestamp":"2024-05-01T10:00:00Z","annotations":{"n":"v"}},
    "spec":{"nodeName":"n1","serviceAccountName":"sa","serviceAccount":"old","nodeSelector":{"disk":"ssd"},
      "tolerations":[{"key":"k","operator":"Equal","value":"v","effect":"NoSchedule","tolerationSeconds":30},{}],
      "containers":[
        {"name":"app","image":"web:1","ports":[{"containerPort":70000,"name":"http","hostPort":8080},{"containerPort":443,"protocol":"TCP"}],
         "env":[{"name":"A","value":"secret-literal"},{"name":"U","valueFrom":{"secretKeyRef":{"name":"db","key":"user","optional":true}}},
                {"name":"C","valueFrom":{"configMapKeyRef":{"name":"cfg","key":"k"}}},
                {"name":"F","valueFrom":{"fieldRef":{"fieldPath":"metadata.name"}}},
                {"name":"R1","valueFrom":{"resourceFieldRef":{"resource":"limits.cpu"}}},
                {"name":"R2","valueFrom":{"resourceFieldRef":{"containerName":"app","resource":"limits.cpu"}}},
                {"name":"X","valueFrom":{}}],
         "envFrom":[{"configMapRef":{"name":"cfg"},"secretRef":{"name":"s","optional":true},"prefix":"APP_"},{}],
         "volumeMounts":[{"mountPath":"/data","readOnly":true},{"mountPath":"/tmp","readOnly":false}],
         "resources":{"limits":{"memory":"512Mi","nvidia.com/gpu":"1"}}},
        {"name":"pending","resources":{}}],
      "volumes":[{"name":"c","configMap":{"name":"cfg"}},{"name":"s","secret":{}},{"name":"p","persistentVolumeClaim":{"claimName":"data"}},
                 {"name":"e","emptyDir":{}},{"name":"h","hostPath":{"path":"/srv"}},{"name":"pr","projected":{}},
                 {"name":"d","downwardAPI":{}},{"name":"n","nfs":{"server":"x"}}]},
    "status":{"phase":"Running","qosClass":"Burstable","podIP":"10.1.1.1",
      "conditions":[{"type":"Ready","status":"True"},{"type":"Initialized","status":"True","lastTransitionTime":"2024-05-01T10:00:01.250Z"}],
      "containerStatuses":[{"name":"app","image":"web:1","ready":true,"restartCount":1,"state":{"running":{}}}]}})");
  // The event has only a reason and an involved object, so the other members of its row must come
  // out as null.
  const auto events = parse(R"([{"reason":"Started","involvedObject":{"name":"web-1"}}])");
  // The fields are made from the elements of events, which stays in scope until the end of the
  // test.
  std::vector<Field> event_fields;
  for (const auto& e : events) event_fields.emplace_back(e);
  // Some values need working out. Port 70000 is written as 70000 - 65536 = 4464. The environment
  // count is 7, for the entries in env, while there are 9 source rows: the envFrom entry with two
  // references adds two, both with the prefix APP_ but each with its own optional flag, and the
  // empty one adds none. Times are rewritten with the offset +00:00, and the fraction .250 is kept
  // where there was one. The gpu limit does not appear, as the record has no member for it.
  expect_writers(pod_detail_from_k8s(Field(pod), event_fields),
    R"({"name":"web-1","namespace":"prod","node":"n1","controlledBy":null,"status":"Running","ip":"10.1.1.1","qosClass":"Burstable","serviceAccount":"sa",)"
    R"("labels":{},"annotations":{"n":"v"},"nodeSelector":{"disk":"ssd"},)"
    R"("tolerations":[{"key":"k","operator":"Equal","value":"v","effect":"NoSchedule","tolerationSeconds":30},{"key":null,"operator":null,"value":null,"effect":null,"tolerationSeconds":null}],)"
    R"("containers":[{"name":"app","image":"web:1","ready":true,"restartCount":1,"state":"running","stateDetail":null,)"
    R"("ports":[{"name":"http","containerPort":4464,"protocol":null,"hostPort":8080},{"name":null,"containerPort":443,"protocol":"TCP","hostPort":null}],)"
    R"("envCount":7,"envSources":[)"
    R"({"name":"A","sourceType":"Literal","source":"literal","prefix":null,"optional":false},)"
    R"({"name":"U","sourceType":"SecretKey","source":"db:user","prefix":null,"optional":true},)"
    R"({"name":"C","sourceType":"ConfigMapKey","source":"cfg:k","prefix":null,"optional":false},)"
    R"({"name":"F","sourceType":"FieldRef","source":"metadata.name","prefix":null,"optional":false},)"
    R"({"name":"R1","sourceType":"ResourceFieldRef","source":"limits.cpu","prefix":null,"optional":false},)"
    R"({"name":"R2","sourceType":"ResourceFieldRef","source":"app/limits.cpu","prefix":null,"optional":false},)"
    R"({"name":"X","sourceType":"Unknown","source":"valueFrom","prefix":null,"optional":false},)"
    R"({"name":null,"sourceType":"ConfigMap","source":"cfg","prefix":"APP_","optional":false},)"
    R"({"name":null,"sourceType":"Secret","source":"s","prefix":"APP_","optional":true}],)"
    R"j("mounts":["/data (ro)","/tmp"],"resources":{"cpuRequest":null,"cpuLimit":null,"memoryRequest":null,"memoryLimit":"512Mi"}},)j"
    R"({"name":"pending","image":"","ready":false,"restartCount":0,"state":"unknown","stateDetail":null,"ports":[],"envCount":0,"envSources":[],"mounts":[],)"
    R"("resources":{"cpuRequest":null,"cpuLimit":null,"memoryRequest":null,"memoryLimit":null}}],)"
    R"("conditions":[{"conditionType":"Ready","status":"True","reason":null,"message":null,"lastTransition":null},)"
    R"({"conditionType":"Initialized","status":"True","reason":null,"message":null,"lastTransition":"2024-05-01T10:00:01.250+00:00"}],)"
    R"("volumes":[{"name":"c","volumeType":"ConfigMap","source":"cfg"},{"name":"s","volumeType":"Secret","source":null},)"
    R"({"name":"p","volumeType":"PVC","source":"data"},{"name":"e","volumeType":"EmptyDir","source":null},)"
    R"({"name":"h","volumeType":"HostPath","source":"/srv"},{"name":"pr","volumeType":"Projected","source":null},)"
    R"({"name":"d","volumeType":"DownwardAPI","source":null},{"name":"n","volumeType":"Other","source":null}],)"
    R"("events":[{"reason":"Started","message":null,"eventType":null,"involvedObject":"web-1","involvedKind":null,"namespace":null,"apiVersion":null,"firstTimestamp":null,"lastTimestamp":null,"count":null}],)"
    R"("createdAt":"2024-05-01T10:00:00+00:00"})");
  // A literal value never leaves the object.
  EXPECT_EQ(json::to_text(pod_detail_from_k8s(Field(pod), {})).find("secret-literal"), std::string::npos);
}

// A pod with only a name must still give a complete record: lists and maps are written empty, not
// null, and the status falls back to "Unknown". The missing creation time is null here, whereas
// the list row writes its age as "Unknown".
TEST(PodDetail, PodWithoutSpec) {
  // Passing no events gives an empty list in the output.
  expect_writers(pod_detail_from_k8s(Field(parse(R"({"metadata":{"name":"x"}})")), {}),
                 R"({"name":"x","namespace":"","node":null,"controlledBy":null,"status":"Unknown","ip":null,"qosClass":null,"serviceAccount":null,)"
                 R"("labels":{},"annotations":{},"nodeSelector":{},"tolerations":[],"containers":[],"conditions":[],"volumes":[],"events":[],"createdAt":null})");
}

}  // namespace
}  // namespace tidewharf::core::k8s
