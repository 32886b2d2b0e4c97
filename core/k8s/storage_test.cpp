/*
 * Checks the record builders by feeding them small JSON objects and comparing the written JSON as
 * a whole, so key names, key order and null against empty are all pinned. Most cases pair a filled
 * object with a nearly empty one to fix the defaults. None of the objects has a creation time, so
 * the ages are "Unknown" and the expected texts do not depend on the clock. Besides storage, it
 * covers the quota, limit range and namespace rows.
 */
#include "core/k8s/storage.hpp"

#include <gtest/gtest.h>

#include "core/k8s/limits.hpp"
#include "core/k8s/namespace.hpp"
#include "core/k8s/record_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

using testing::expect_writers;
using testing::parse;

// Follows the real order of calls: index the pods, look the claim up, build the row.
TEST(Claims, RowsWithTheirPods) {
  // Each pod tests one rule: "b" mounts the claim twice and must show once, "a" comes later but
  // must sort first, "c" uses the same claim name in another namespace and must stay out, and "d"
  // has no volumes.
  const auto pods = parse(R"([
    {"metadata":{"name":"b","namespace":"prod"},"spec":{"volumes":[{"name":"v1","persistentVolumeClaim":{"claimName":"data"}},{"name":"v2","persistentVolumeClaim":{"claimName":"data"}}]}},
    {"metadata":{"name":"a","namespace":"prod"},"spec":{"volumes":[{"name":"v","persistentVolumeClaim":{"claimName":"data"}}]}},
    {"metadata":{"name":"c","namespace":"dev"},"spec":{"volumes":[{"name":"v","persistentVolumeClaim":{"claimName":"data"}}]}},
    {"metadata":{"name":"d","namespace":"prod"},"spec":{}}])");
  const auto index = index_pods_by_claim_name({pods.begin(), pods.end()});
  // The request of 1Gi differs from the capacity of 10Gi on purpose, to show which of the two the
  // row reports.
  const auto claim = parse(R"({"metadata":{"name":"data","namespace":"prod"},"spec":{"volumeName":"pv-1","accessModes":["ReadWriteOnce"],
    "storageClassName":"local","resources":{"requests":{"storage":"1Gi"}}},"status":{"phase":"Bound","capacity":{"storage":"10Gi"}}})");
  expect_writers(summarize_pvc(Field(claim), attached_pods_of(Field(claim), index)),
    R"({"name":"data","namespace":"prod","status":"Bound","volume":"pv-1","capacity":"10Gi","accessModes":["ReadWriteOnce"],"storageClass":"local",)"
    R"("volumeMode":null,"labels":{},"attachedPods":[{"name":"a","namespace":"prod"},{"name":"b","namespace":"prod"}],"age":"Unknown"})");
  // An empty index stands for a claim nobody mounts: the row has an empty attachedPods list, not
  // null. The other missing members show which defaults are null and which are empty.
  expect_writers(summarize_pvc(Field(parse(R"({"metadata":{"name":"new"}})")), attached_pods_of(Field(claim), PvcPodIndex{})),
    R"({"name":"new","namespace":"","status":"Unknown","volume":null,"capacity":null,"accessModes":[],"storageClass":null,"volumeMode":null,"labels":{},"attachedPods":[],"age":"Unknown"})");
}

// One volume goes through both builders, so the row and the detail can be compared on the same
// input.
TEST(Volumes, RowsAndDetails) {
  // Labels are given as b, a to show the sorting, claimRef has no namespace to show the bare
  // "/data", and both csi and local are present to show that csi wins.
  const auto pv = parse(R"({"metadata":{"name":"pv","labels":{"b":"1","a":"2"}},"spec":{"capacity":{"storage":"10Gi","other":"x"},
    "accessModes":["ReadWriteOnce"],"persistentVolumeReclaimPolicy":"Retain","claimRef":{"name":"data"},"storageClassName":"local",
    "volumeMode":"Filesystem","csi":{},"local":{}},"status":{"phase":"Bound"}})");
  expect_writers(summarize_pv(Field(pv)),
    R"({"name":"pv","capacity":"10Gi","accessModes":["ReadWriteOnce"],"reclaimPolicy":"Retain","status":"Bound","claim":"/data","storageClass":"local","age":"Unknown"})");
  expect_writers(pv_detail_from_k8s(Field(pv)),
    R"({"name":"pv","labels":[["a","2"],["b","1"]],"annotations":[],"capacity":"10Gi","accessModes":["ReadWriteOnce"],"reclaimPolicy":"Retain",)"
    R"("status":"Bound","claim":"/data","storageClass":"local","volumeMode":"Filesystem","source":"CSI","creationTimestamp":null})");
  // An empty object is no error: the source is "Unknown" because there is no spec, not "Other".
  expect_writers(pv_detail_from_k8s(Field(parse("{}"))),
    R"({"name":"","labels":[],"annotations":[],"capacity":null,"accessModes":[],"reclaimPolicy":null,"status":"Unknown","claim":null,)"
    R"("storageClass":null,"volumeMode":null,"source":"Unknown","creationTimestamp":null})");
  // The sources not reached above, each as an empty object, which must still count as present;
  // iscsi stands for any kind without a word of its own.
  const struct {
    const char* spec;
    const char* kind;
  } kinds[] = {{R"({"hostPath":{}})", "HostPath"}, {R"({"nfs":{}})", "NFS"}, {R"({"local":{}})", "Local"},
               {R"({"iscsi":{}})", "Other"}};
  for (const auto& k : kinds) EXPECT_EQ(pv_source_kind(Field(parse(k.spec))), k.kind);
}

// A table over the two default-class annotations, then one whole row.
TEST(StorageClasses, DefaultClassRule) {
  // The first case is the telling one: a GA "false" must not be overridden by a beta "true". The
  // third shows that the comparison is case-sensitive.
  const struct {
    const char* annotations;
    bool is_default;
  } cases[] = {
      {R"({"storageclass.kubernetes.io/is-default-class":"false","storageclass.beta.kubernetes.io/is-default-class":"true"})", false},
      {R"({"storageclass.beta.kubernetes.io/is-default-class":"true"})", true},
      {R"({"storageclass.kubernetes.io/is-default-class":"True"})", false},
      {R"({"storageclass.kubernetes.io/is-default-class":"true"})", true},
      {R"({})", false},
  };
  // The annotations are streamed into the failure message, so a failing case can be told from the
  // others in the loop.
  for (const auto& c : cases) {
    nlohmann::json sc = {{"metadata", {{"name", "s"}, {"annotations", parse(c.annotations)}}}, {"provisioner", "p"}};
    EXPECT_EQ(summarize_storage_class(Field(sc)).is_default, c.is_default) << c.annotations;
  }
  // With no annotations object at all, isDefault is still written as false rather than null.
  expect_writers(summarize_storage_class(Field(parse(R"({"metadata":{"name":"s"},"provisioner":"p","parameters":{"type":"ssd"},"allowVolumeExpansion":true})"))),
    R"({"name":"s","provisioner":"p","reclaimPolicy":null,"volumeBindingMode":null,"allowVolumeExpansion":true,"isDefault":false,"parameters":{"type":"ssd"},"age":"Unknown"})");
}

TEST(QuotasLimitsNamespaces, Rows) {
  // The status has more entries than the spec, so the expected rows prove that hard limits come
  // from the status. Their order is by bytes: "B" (0x42) before "b" (0x62), and "b" before the
  // longer "bb".
  expect_writers(summarize_resource_quota(Field(parse(R"({"metadata":{"name":"q","namespace":"n"},"spec":{"hard":{"pods":"10"}},
      "status":{"hard":{"pods":"10","b":"1","B":"2","bb":"3"},"used":{"pods":"2"}}})"))),
    R"({"name":"q","namespace":"n","hard":[{"resource":"B","value":"2"},{"resource":"b","value":"1"},{"resource":"bb","value":"3"},{"resource":"pods","value":"10"}],)"
    R"("used":[{"resource":"pods","value":"2"}],"age":"Unknown"})");
  // Limits in the spec alone give an empty list; they are not used as a fallback.
  expect_writers(summarize_resource_quota(Field(parse(R"({"spec":{"hard":{"pods":"10"}}})"))),
                 R"({"name":"","namespace":"","hard":[],"used":[],"age":"Unknown"})");
  // Only max is given, and the other four limit groups must appear as empty lists.
  expect_writers(summarize_limit_range(Field(parse(R"({"metadata":{"name":"l"},"spec":{"limits":[{"type":"Container","max":{"cpu":"2"}}]}})"))),
    R"({"name":"l","namespace":"","limits":[{"limitType":"Container","min":[],"max":[{"resource":"cpu","value":"2"}],"defaultLimit":[],)"
    R"("defaultRequest":[],"maxLimitRequestRatio":[]}],"age":"Unknown"})");
  expect_writers(summarize_limit_range(Field(parse("{}"))), R"({"name":"","namespace":"","limits":[],"age":"Unknown"})");
  // Namespace labels are written as pairs, like those of the volume detail, and not as a JSON
  // object.
  expect_writers(summarize_namespace(Field(parse(R"({"metadata":{"name":"n","labels":{"a":"1"}},"status":{"phase":"Active"}})"))),
                 R"({"name":"n","status":"Active","labels":[["a","1"]],"age":"Unknown"})");
  expect_writers(summarize_namespace(Field(parse("{}"))), R"({"name":"","status":"Unknown","labels":[],"age":"Unknown"})");
}

}  // namespace
}  // namespace tidewharf::core::k8s
