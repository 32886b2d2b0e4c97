// The stored releases: their decoding and the rows built from them, then
// the four read commands against the Kubernetes API stand-in with releases
// seeded as helm stores them.

#include "gui/commands/k8s/helm_release.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "gui/commands/k8s/k8s_command_test_support.hpp"
#include "platform/base64.hpp"
#include "testing/helm_releases.hpp"
#include "testing/kube_api/standin.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

using nlohmann::json;
using ::tidewharf::testing::gzip_text;
using ::tidewharf::testing::helm_release_document;
using ::tidewharf::testing::helm_release_payload;
using ::tidewharf::testing::helm_storage_object;

// Packs a plain document and decodes it again, so a test can state its input as readable JSON.
std::optional<HelmReleaseData> decoded(const std::string& document) {
  return decode_helm_release_payload(helm_release_payload(document));
}

TEST(HelmReleaseDecoding, Payloads) {
  // The hooks and labels members stand for content that must not stop the decoding, and the null
  // info must read as absent.
  const std::string good = R"({"name":"web","version":3,"hooks":[1],"labels":{"a":"b"},"info":null})";
  // The rows first vary the document inside a sound packing, then the packing itself. A version
  // must be a whole number in the signed 32-bit range: 3000000000 is above 2147483647 and fails,
  // while -2147483648 is the lowest value and passes. Trailing white space is accepted, but a
  // trailing letter or a repeated key is not.
  const struct {
    std::string payload;
    bool decodes;
  } cases[] = {
      {helm_release_payload(good), true},
      {helm_release_payload(good + "\n \t\r"), true},
      {helm_release_payload(good + "x"), false},
      {helm_release_payload(R"({"version":null})"), true},
      {helm_release_payload(R"({"version":2.5})"), false},
      {helm_release_payload(R"({"version":3000000000})"), false},
      {helm_release_payload(R"({"version":-2147483648})"), true},
      {helm_release_payload(R"({"version":"3"})"), false},
      {helm_release_payload(R"({"name":"a","name":"b"})"), false},
      {helm_release_payload(R"({"manifest":1})"), false},
      {helm_release_payload(R"({"namespace":[]})"), false},
      {helm_release_payload("[]"), false},
      {helm_release_payload(""), false},
      {good, false},                                      // plain JSON
      {platform::encode_base64(good), false},             // not packed
      {platform::encode_base64(gzip_text(good).substr(0, 20)), false},  // cut short
      {platform::encode_base64(gzip_text(good) + "junk"), true},        // one stream, what follows unread
  };
  for (const auto& c : cases) EXPECT_EQ(decode_helm_release_payload(c.payload).has_value(), c.decodes) << c.payload;
  // A line break inside the Base64 text, or a padding that is not canonical.
  std::string wrapped = helm_release_payload(good);
  // Eight characters are two whole Base64 groups, so the line break falls between groups and is
  // the one thing wrong with the text.
  wrapped.insert(8, "\n");
  EXPECT_FALSE(decode_helm_release_payload(wrapped));
  const auto release = decoded(good);
  // An assertion that stops the test, as the lines below dereference the result.
  ASSERT_TRUE(release);
  EXPECT_EQ(release->name, "web");
  EXPECT_EQ(release->version, 3);
  // A null member and a missing one both end up without a value.
  EXPECT_FALSE(release->info);
  EXPECT_FALSE(release->ns);
}

TEST(HelmReleaseDecoding, UnpackingIsBounded) {
  // Valid JSON once unpacked, 1 byte past the limit, and exactly at it.
  const std::string head = R"({"name":"big","manifest":")";
  const std::string tail = R"("})";
  // What is left for the manifest once the 26 bytes of the head and the 2 of the tail are taken
  // off: 67108864 - 28 = 67108836.
  const std::size_t room = kHelmReleaseUnpackLimit - head.size() - tail.size();
  // Dividing gives 65535 whole pieces of 1 KiB, and one more makes 65536, so the manifest alone
  // fills the limit and the head and tail go past it.
  const std::string over = ::tidewharf::testing::gzip_repeated(head, std::string(1024, 'a'), room / 1024 + 1, tail);
  EXPECT_FALSE(decode_helm_release_payload(platform::encode_base64(over)));
  // The remainder of 996 bytes is put in with the head, and 65535 pieces of 1024 bytes supply the
  // other 67107840, so the document ends exactly on the limit.
  const std::string at = ::tidewharf::testing::gzip_repeated(head + std::string(room % 1024, 'a'),
                                                             std::string(1024, 'a'), room / 1024, tail);
  const auto release = decode_helm_release_payload(platform::encode_base64(at));
  ASSERT_TRUE(release);
  // The full manifest length shows that nothing was cut off at the limit.
  EXPECT_EQ(release->manifest->size(), room);
}

TEST(HelmReleaseText, ValuesAndRows) {
  // Takes a JSON value and passes its address, so text(nullptr) tests a JSON null, while the
  // direct call below tests a null pointer. Both must give no text.
  const auto text = [](const json& v) { return json_value_to_text(&v); };
  EXPECT_EQ(json_value_to_text(nullptr), std::nullopt);
  EXPECT_EQ(text(nullptr), std::nullopt);
  EXPECT_EQ(text(true), "true");
  EXPECT_EQ(text(-12), "-12");
  EXPECT_EQ(text(1.5), "1.5");
  EXPECT_EQ(text("a \"b\""), "a \"b\"");
  // Members are sorted inside the array's object as well as at the top, while the array's own
  // elements keep their order.
  EXPECT_EQ(text(json::parse(R"({"z":[1,{"y":2,"x":null}],"a":{"code":1}})")),
            R"({"a":{"code":1},"z":[1,{"x":null,"y":2}]})");

  const auto yaml = [](const std::string& config) {
    // An empty argument gives a document with no config member at all, which makes it a different
    // case from a config that is null or an empty object.
    return helm_release_values_yaml(*decoded(config.empty() ? "{}" : R"({"config":)" + config + "}"));
  };
  EXPECT_EQ(yaml(""), "{}\n");
  EXPECT_EQ(yaml("null"), "{}\n");
  EXPECT_EQ(yaml("{}"), "{}\n");
  // The keys go in as b, a and d, c, and must come out sorted at both levels.
  EXPECT_EQ(yaml(R"({"b":1,"a":{"d":true,"c":"x"}})"), "a:\n  c: x\n  d: true\nb: 1\n");

  // Each document is paired with the exact answers expected. They cover a complete release, one
  // with an object as its status and no chart name, a numeric chart version, an empty chart
  // version that must leave no dash, and a chart and info that are plain strings, where lookups
  // must end in empty fields. An empty expected text means that shape is not compared.
  const struct {
    std::string document;
    std::string summary, revision, detail;
  } cases[] = {
      {R"({"name":"web","namespace":"default","version":3,"manifest":"kind: X\n",
           "info":{"status":"deployed","last_deployed":"2024-05-01T10:00:00.5+02:00","description":"Upgrade complete","notes":""},
           "chart":{"metadata":{"name":"web","version":"1.2.3","appVersion":"4.5"}},"config":{"r":2}})",
       R"({"name":"web","namespace":"default","revision":3,"status":"deployed","chart":"web-1.2.3","chartName":"web","chartVersion":"1.2.3","appVersion":"4.5","updated":"2024-05-01T10:00:00.5+02:00"})",
       R"({"revision":3,"status":"deployed","chart":"web-1.2.3","appVersion":"4.5","updated":"2024-05-01T10:00:00.5+02:00","description":"Upgrade complete"})",
       R"({"name":"web","namespace":"default","revision":3,"status":"deployed","chart":"web-1.2.3","chartName":"web","chartVersion":"1.2.3","appVersion":"4.5","updated":"2024-05-01T10:00:00.5+02:00","notes":"","values":"r: 2\n","manifest":"kind: X\n"})"},
      {R"({"info":{"status":{"code":1}},"chart":{"metadata":{"version":"1.0.0"}}})",
       R"({"name":"","namespace":"","revision":0,"status":"{\"code\":1}","chart":"-1.0.0","chartName":"","chartVersion":"1.0.0","appVersion":"","updated":""})",
       R"({"revision":0,"status":"{\"code\":1}","chart":"-1.0.0","appVersion":"","updated":"","description":null})",
       R"({"name":"","namespace":"","revision":0,"status":"{\"code\":1}","chart":"-1.0.0","chartName":"","chartVersion":"1.0.0","appVersion":"","updated":"","notes":null,"values":"{}\n","manifest":""})"},
      {R"({"chart":{"metadata":{"name":"web","version":1.5}}})",
       R"({"name":"","namespace":"","revision":0,"status":"","chart":"web-1.5","chartName":"web","chartVersion":"1.5","appVersion":"","updated":""})",
       "", ""},
      {R"({"chart":{"metadata":{"name":"web","version":""}}})",
       R"({"name":"","namespace":"","revision":0,"status":"","chart":"web","chartName":"web","chartVersion":"","appVersion":"","updated":""})",
       "", ""},
      {R"({"chart":"web-1.0","info":"x"})",
       R"({"name":"","namespace":"","revision":0,"status":"","chart":"","chartName":"","chartVersion":"","appVersion":"","updated":""})",
       R"({"revision":0,"status":"","chart":"","appVersion":"","updated":"","description":null})", ""},
  };
  for (const auto& c : cases) {
    const auto release = decoded(c.document);
    ASSERT_TRUE(release) << c.document;
    // Compared as text and not as parsed JSON, so the order and spelling of the members are held
    // fixed too.
    EXPECT_EQ(::tidewharf::json::to_text(build_helm_release_row(*release)), c.summary);
    if (!c.revision.empty()) EXPECT_EQ(::tidewharf::json::to_text(build_helm_revision_row(*release)), c.revision);
    if (!c.detail.empty()) EXPECT_EQ(::tidewharf::json::to_text(build_helm_release_detail(*release)), c.detail);
  }
}

// Covers the check and the selector it protects, since a name that passes the check is put into
// the selector unchanged.
TEST(HelmReleaseText, LabelValues) {
  for (const char* good : {"", "web", "a", "my-release.v2_x", "0a"}) EXPECT_TRUE(is_label_value(good)) << good;
  // A comma or an equals sign has a meaning of its own in a selector. The dash and the dot are
  // allowed characters, refused here for being at an end of the text.
  for (const char* bad : {"a,b", "-a", "a-", "a b", "a=b", "a!", ".a"}) EXPECT_FALSE(is_label_value(bad)) << bad;
  // The two sides of the length limit: 63 characters pass and 64 do not.
  EXPECT_TRUE(is_label_value(std::string(63, 'a')));
  EXPECT_FALSE(is_label_value(std::string(64, 'a')));
  EXPECT_EQ(helm_release_label_selector(std::nullopt), "owner=helm");
  EXPECT_EQ(helm_release_label_selector("web"), "owner=helm,name=web");
}

class HelmReleaseReads : public test_support::K8sStandinSuite {
 protected:
  void SetUp() override {
    connect_standin();
    for (const char* ns : {"staging", "z", "a", "other"}) {
      standin().seed({{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", ns}}}});
    }
  }

  // A stored revision; `object` names the Secret or ConfigMap.
  void store(bool secret, const std::string& ns, const std::string& name, int version,
             const std::string& status = "deployed", const std::string& suffix = "") {
    // The version is part of the object's name, so revisions of one release are separate objects.
    const std::string object = "sh.helm.release.v1." + name + ".v" + std::to_string(version) + suffix;
    json document = helm_release_document(name, ns, version, status);
    standin().seed(helm_storage_object(secret, ns, object, name, helm_release_payload(document.dump())));
  }
  // Runs a command on cluster c1 and parses its answer. The arguments are taken by value, so
  // adding the cluster leaves the caller's object unchanged and it can be used for several calls.
  json call(const std::string& command, json args) {
    args["clusterId"] = "c1";
    return json::parse(runtime_.resolved_text(command, std::move(args)));
  }
  // The list requests in the order they were sent. Matching the end of the path leaves out
  // requests for single objects and other resources, so the tests compare just the reader's own
  // queries.
  std::vector<std::string> list_queries() {
    std::vector<std::string> out;
    for (const auto& r : standin().requests()) {
      if (r.method == "GET" && (r.path.ends_with("/secrets") || r.path.ends_with("/configmaps"))) {
        out.push_back(r.path + "?" + r.query);
      }
    }
    return out;
  }

};

TEST_F(HelmReleaseReads, ListHistoryDetailAndValues) {
  // Stored out of order, so neither the list nor the history can be right by keeping the order of
  // storing.
  for (int v : {2, 1, 3}) store(true, "default", "web", v);
  store(true, "staging", "web", 1);
  store(true, "a", "b", 1);
  // The highest revision failed and an older one did not. The list must show revision 4, as status
  // plays no part in the choice.
  store(true, "z", "a", 4, "failed");
  store(true, "z", "a", 3);
  // Revision 1 twice: in a Secret and in a ConfigMap.
  store(true, "other", "dup", 1, "deployed");
  store(false, "other", "dup", 1, "superseded");
  // Not helm's: no owner label; a Secret of another type.
  standin().seed(helm_storage_object(true, "default", "stray", "stray",
                                     helm_release_payload(helm_release_document("stray", "default", 9).dump()), false));
  json typed = helm_storage_object(true, "default", "typed", "typed",
                                   helm_release_payload(helm_release_document("typed", "default", 9).dump()));
  // The owner label stays right and the payload would decode, so the field selector on the type is
  // what keeps this Secret out.
  typed["type"] = "Opaque";
  standin().seed(typed);
  // Undecodable entries and one without data.
  standin().seed(helm_storage_object(true, "default", "broken", "broken", "{}"));
  // Sound Base64 over plain JSON: it passes the first decoding step and is dropped at the gzip
  // step.
  standin().seed(helm_storage_object(false, "default", "plain", "plain", platform::encode_base64(R"({"name":"plain"})")));
  standin().seed({{"apiVersion", "v1"}, {"kind", "ConfigMap"},
                  {"metadata", {{"name", "empty"}, {"namespace", "default"}, {"labels", {{"owner", "helm"}}}}}});
  // A revision without a version, later replaced in the list by revision 1.
  standin().seed(helm_storage_object(false, "a", "nov", "nov", helm_release_payload(R"({"name":"nov","namespace":"a"})")));
  store(false, "a", "nov", 1);
  // Forgets the requests made so far, so the queries compared below come from the one list call.
  standin().clear_requests();

  const json rows = call("k8s_helm_list_releases", json::object());
  std::vector<std::string> seen;
  // Shortens a row to name/namespace@revision:status, so one comparison covers the order, the
  // revision chosen and its status.
  for (const auto& r : rows) seen.push_back(r["name"].get<std::string>() + "/" + r["namespace"].get<std::string>() + "@" + std::to_string(r["revision"].get<int>()) + ":" + r["status"].get<std::string>());
  // Sorted by name and then namespace, hence web in default before web in staging. For dup the
  // Secret's \"deployed\" wins over the ConfigMap's \"superseded\", because an equal revision does
  // not replace the row already kept.
  EXPECT_EQ(seen, (std::vector<std::string>{"a/z@4:failed", "b/a@1:deployed", "dup/other@1:deployed",
                                            "nov/a@1:deployed", "web/default@3:deployed", "web/staging@1:deployed"}));
  EXPECT_EQ(rows[4], (json{{"name", "web"}, {"namespace", "default"}, {"revision", 3}, {"status", "deployed"},
                           {"chart", "web-1.2.3"}, {"chartName", "web"}, {"chartVersion", "1.2.3"},
                           {"appVersion", "4.5"}, {"updated", "2024-05-01T10:00:00Z"}}));
  // Two lists, Secrets first, both selectors, no limit.
  EXPECT_EQ(list_queries(), (std::vector<std::string>{
                                "/api/v1/secrets?labelSelector=owner%3Dhelm&fieldSelector=type%3Dhelm.sh%2Frelease.v1",
                                "/api/v1/configmaps?labelSelector=owner%3Dhelm"}));

  standin().clear_requests();
  // Both revisions of release a in namespace z fold into one row.
  EXPECT_EQ(call("k8s_helm_list_releases", {{"namespace", "z"}}).size(), 1u);
  // A null namespace means the same as none, so the six rows of the whole cluster come back.
  EXPECT_EQ(call("k8s_helm_list_releases", {{"namespace", nullptr}}).size(), 6u);
  const auto queries = list_queries();
  // Two calls with two lists each. The size is asserted before the entries are indexed.
  ASSERT_EQ(queries.size(), 4u);
  EXPECT_TRUE(queries[0].starts_with("/api/v1/namespaces/z/secrets?")) << queries[0];
  EXPECT_TRUE(queries[1].starts_with("/api/v1/namespaces/z/configmaps?")) << queries[1];
  EXPECT_TRUE(queries[2].starts_with("/api/v1/secrets?")) << queries[2];
  // The empty text is a namespace name too, one the client cannot put in a
  // path: its own refusal, before anything is sent.
  standin().clear_requests();
  EXPECT_EQ(refusal("k8s_helm_list_releases", {{"clusterId", "c1"}, {"namespace", ""}}),
            (json{{"type", "KubeClientError"},
                  {"message", "Failed to build request: failed to validate request: A non-empty namespace is required"}}));
  EXPECT_TRUE(standin().requests().empty());

  // History, detail and values of one release: highest revision first.
  const json web = {{"namespace", "default"}, {"name", "web"}};
  std::vector<int> revisions;
  for (const auto& r : call("k8s_helm_get_release_history", web)) revisions.push_back(r["revision"]);
  // They were stored as 2, 1, 3, so this order comes from the sort.
  EXPECT_EQ(revisions, (std::vector<int>{3, 2, 1}));
  const json detail = call("k8s_helm_get_release", web);
  EXPECT_EQ(detail["revision"], 3);
  EXPECT_EQ(detail["values"], "replicas: 3\n");
  // A release without notes answers null, where a text would mean that notes are present.
  EXPECT_EQ(detail["notes"], nullptr);
  // The same text as the detail's values, since both commands take the first of the sorted
  // revisions and write it with the same function.
  EXPECT_EQ(call("k8s_helm_get_release_values", web), "replicas: 3\n");
  // As in the list, the highest revision is shown though it failed.
  EXPECT_EQ(call("k8s_helm_get_release", {{"namespace", "z"}, {"name", "a"}})["status"], "failed");
  const json dup = call("k8s_helm_get_release_history", {{"namespace", "other"}, {"name", "dup"}});
  ASSERT_EQ(dup.size(), 2u);
  // Both entries are revision 1, so the stable sort must leave the Secret's ahead of the
  // ConfigMap's.
  EXPECT_EQ(dup[0]["status"], "deployed");
  EXPECT_EQ(dup[1]["status"], "superseded");
  // The detail takes the front entry, so it must agree with the first line of the history.
  EXPECT_EQ(call("k8s_helm_get_release", {{"namespace", "other"}, {"name", "dup"}})["status"], "deployed");
  standin().clear_requests();
  call("k8s_helm_get_release_history", web);
  // The release name narrows both queries through the label selector, its comma and equals signs
  // percent-encoded. The type filter is sent for the Secrets alone.
  EXPECT_EQ(list_queries(),
            (std::vector<std::string>{"/api/v1/namespaces/default/secrets?labelSelector=owner%3Dhelm%2Cname%3Dweb&"
                                      "fieldSelector=type%3Dhelm.sh%2Frelease.v1",
                                      "/api/v1/namespaces/default/configmaps?labelSelector=owner%3Dhelm%2Cname%3Dweb"}));
}

TEST_F(HelmReleaseReads, MissingReleasesAndFailures) {
  store(true, "default", "web", 1);
  const json missing = {{"clusterId", "c1"}, {"namespace", "default"}, {"name", "nope"}};
  // A history without revisions is an empty array, whereas the two commands below need a revision
  // to show and refuse.
  EXPECT_EQ(runtime_.resolved_text("k8s_helm_get_release_history", missing), "[]");
  for (const char* command : {"k8s_helm_get_release", "k8s_helm_get_release_values"}) {
    EXPECT_EQ(refusal(command, missing), (json{{"type", "Error"}, {"message", "Helm release 'nope' not found"}}));
  }
  // A name no label can carry: nothing is asked, nothing found.
  standin().clear_requests();
  // The comma would split the selector, so the reader returns before its first request. The
  // outcome has to look the same as for a release that is not there.
  const json comma = {{"clusterId", "c1"}, {"namespace", "default"}, {"name", "a,b"}};
  EXPECT_EQ(refusal("k8s_helm_get_release", comma)["message"], "Helm release 'a,b' not found");
  EXPECT_EQ(runtime_.resolved_text("k8s_helm_get_release_history", comma), "[]");
  EXPECT_TRUE(standin().requests().empty());
  // An unknown cluster: nothing is sent.
  EXPECT_EQ(refusal("k8s_helm_list_releases", {{"clusterId", "nowhere"}}),
            (json{{"type", "ClusterNotFound"}, {"message", "nowhere"}}));
  EXPECT_TRUE(standin().requests().empty());
  // The name is missing here, and in the next call the namespace is a number; both calls must be
  // refused.
  EXPECT_FALSE(runtime_.call("k8s_helm_get_release", {{"clusterId", "c1"}, {"namespace", "default"}}).resolved);
  EXPECT_FALSE(runtime_.call("k8s_helm_list_releases", {{"clusterId", "c1"}, {"namespace", 3}}).resolved);
  // Secrets may be listed, ConfigMaps not: the whole call fails.
  ::tidewharf::testing::kube_api::DenyRule rule;
  // The Secrets are listed first and succeed, so this rule tests a failure halfway through the
  // read.
  rule.verb = "list";
  rule.resource = "configmaps";
  standin().api().add_deny_rule(rule);
  // The stored web release could have been shown from its Secret, but the error must replace the
  // answer so that a partial list is not taken for a full one.
  const json refused = refusal("k8s_helm_list_releases", {{"clusterId", "c1"}});
  EXPECT_EQ(refused["type"], "KubeClientError");
  EXPECT_NE(refused["message"].get<std::string>().find("configmaps is forbidden"), std::string::npos) << refused;
  // The single-release commands use the same reader, so the failure reaches them too and is not
  // turned into a not-found error.
  EXPECT_EQ(refusal("k8s_helm_get_release", {{"clusterId", "c1"}, {"namespace", "default"}, {"name", "web"}})["type"],
            "KubeClientError");
}

// The resident memory of this process in KiB, from the VmRSS line that Linux keeps in procfs, or
// -1 when there is no such line.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Six characters are the length of the \"VmRSS:\" prefix. stol skips the blanks that follow
    // and stops at the unit after the number.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST_F(HelmReleaseReads, OversizedSecretIsSkipped) {
  // Two ordinary releases, to show that the oversized one is left out without costing its
  // neighbours.
  store(true, "default", "web", 1);
  store(true, "default", "api", 1);
  // About a megabyte that unpacks to a gigabyte of valid release JSON.
  const std::string packed = ::tidewharf::testing::gzip_repeated(R"({"name":"bomb","manifest":")",
                                                                 std::string(1 << 20, 'a'), 1024, R"("})", 9);
  // Makes sure the test data is as small as meant: under 1.2 MiB packed, against 1024 pieces of 1
  // MiB, or 1 GiB, unpacked.
  ASSERT_LT(packed.size(), 1.2 * (1 << 20));
  standin().seed(helm_storage_object(true, "default", "bomb", "bomb", platform::encode_base64(packed)));
  // Measured after the payload has been built and stored, so the memory used for that is not
  // counted as the command's.
  const long before = resident_kib();
  const json rows = json::parse(runtime_.resolved_text("k8s_helm_list_releases", {{"clusterId", "c1"}}));
  const long grown = resident_kib() - before;
  ASSERT_EQ(rows.size(), 2u);
  // In name order, and with no row for the oversized release, whose document would be valid if it
  // were unpacked.
  EXPECT_EQ(rows[0]["name"], "api");
  EXPECT_EQ(rows[1]["name"], "web");
  // The bound of 100 MiB is far below the 1 GiB document. The counting pass reuses its 32 KiB
  // buffer and stops past the 64 MiB limit, so no text of that size is built.
  EXPECT_LT(grown, 100 * 1024) << grown << " KiB";
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
