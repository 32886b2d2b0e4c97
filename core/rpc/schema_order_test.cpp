// The catalogue as the daemon serves it: every "properties", "required" and
// "definitions" in byte order of the names, field-less parameter records
// as a bare object schema, and the shared records defined once.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/rpc/catalogue.hpp"
#include "core/rpc/schema_documents.hpp"
#include "json/record_schema.hpp"
#include "json/writer.hpp"

namespace tidewharf::core::rpc {
namespace {

using nlohmann::ordered_json;

// Whether an object's member names come in byte order.
bool names_sorted(const ordered_json& object) {
  std::string previous;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it != object.begin() && !(previous < it.key())) return false;
    previous = it.key();
  }
  return true;
}

void expect_sorted_throughout(const ordered_json& schema, const std::string& where) {
  if (schema.is_array()) {
    for (const auto& s : schema) expect_sorted_throughout(s, where);
    return;
  }
  if (!schema.is_object()) return;
  for (const char* map : {"properties", "definitions"}) {
    if (schema.contains(map) && schema[map].is_object()) {
      EXPECT_TRUE(names_sorted(schema[map])) << where << " " << map << ": " << json::write(schema[map]);
    }
  }
  if (schema.contains("required") && schema["required"].is_array()) {
    const auto required = schema["required"].get<std::vector<std::string>>();
    EXPECT_TRUE(std::is_sorted(required.begin(), required.end())) << where << ": " << json::write(schema["required"]);
  }
  for (const auto& [key, value] : schema.items()) expect_sorted_throughout(value, where);
}

std::vector<ordered_json> served_documents() {
  std::vector<ordered_json> docs;
  const ordered_json document = build_rpc_schema_document(json::SchemaOrder::ByName);
  for (const auto& entry : document["commands"]) {
    docs.push_back(entry["params"]);
    if (entry.contains("frame")) docs.push_back(entry["frame"]["dataSchema"]);
  }
  return docs;
}

TEST(ServedSchemaOrder, NamesComeSortedInEveryDocument) {
  for (const auto& doc : served_documents()) {
    const std::string title = doc.value("title", "");
    EXPECT_EQ(doc.begin().key(), "$schema") << title;
    if (doc.contains("definitions")) {
      EXPECT_EQ((--doc.end()).key(), "definitions") << title;
    }
    expect_sorted_throughout(doc, title);
  }
  for (const auto& tool : build_rpc_tool_list(json::SchemaOrder::ByName)) {
    ASSERT_EQ(tool.size(), 3u);
    auto key = tool.begin();
    EXPECT_EQ((key++).key(), "name");
    EXPECT_EQ((key++).key(), "description");
    EXPECT_EQ(key.key(), "inputSchema");
    expect_sorted_throughout(tool["inputSchema"], tool["name"].get<std::string>());
  }
}

TEST(ServedSchemaOrder, FieldLessParameterRecordsAreABareObject) {
  const std::set<std::string> field_less = {
      "DockerInfoParams",  "SystemDfParams",   "FleetHostsParams",        "FleetCachedSnapshotsParams",
      "TrivyStatusParams", "TrivyUpdateParams", "TrivyRemoveParams",      "TrivyDirParams",
      "TunnelStatusParams", "TunnelInstallParams", "WslStatusParams",    "WslSetupParams",
      "WslStartParams",    "WslStopParams",    "WslReadDaemonConfigParams", "WslResourcesParams",
      "WslUnregisterParams", "ReserveNetworkCreateParams", "ListK8sClustersParams", "ReserveVolumeCreateParams"};
  std::set<std::string> seen;
  for (const auto& doc : served_documents()) {
    const std::string title = doc.value("title", "");
    if (!field_less.contains(title)) continue;
    seen.insert(title);
    EXPECT_EQ(json::write(doc),
              R"({"$schema":"http://json-schema.org/draft-07/schema#","title":")" + title + R"(","type":"object"})");
  }
  EXPECT_TRUE(seen.contains("SystemDfParams"));
  EXPECT_TRUE(seen.contains("DockerInfoParams"));
  EXPECT_TRUE(seen.contains("TunnelStatusParams"));
}

// The definition `name` of the first served document that has one.
ordered_json definition(const std::string& name) {
  for (const auto& doc : served_documents()) {
    if (doc.contains("definitions") && doc["definitions"].contains(name)) return doc["definitions"][name];
  }
  ADD_FAILURE() << "no document defines " << name;
  return nullptr;
}

TEST(ServedSchemaOrder, SharedRecordsArePublishedOnceAndSorted) {
  const auto resources = definition("ResourceAggregates");
  EXPECT_EQ(json::write(resources),
            R"({"description":"Host-level resource aggregates. Every field is optional: engines differ in what )"
            R"(they can report, and an absent value must stay distinguishable from a measured zero.",)"
            R"("type":"object","properties":{"cpuPercent":{"type":["number","null"],"format":"double"},)"
            R"("diskTotalBytes":{"type":["integer","null"],"format":"uint64","minimum":0.0},)"
            R"("diskUsedBytes":{"type":["integer","null"],"format":"uint64","minimum":0.0},)"
            R"("memTotalBytes":{"type":["integer","null"],"format":"uint64","minimum":0.0},)"
            R"("memUsedBytes":{"type":["integer","null"],"format":"uint64","minimum":0.0}}})");
  EXPECT_EQ(json::write(definition("IpamConfigEntry")),
            R"({"type":"object","properties":{"auxAddress":{"type":["object","null"],)"
            R"("additionalProperties":{"type":"string"}},"gateway":{"type":["string","null"]},)"
            R"("ipRange":{"type":["string","null"]},"subnet":{"type":["string","null"]}}})");

  // The round's snapshot refers to the resources; the definition stands once.
  const auto round = take_rpc_descriptor("fleet_round")->frame_schema(json::SchemaOrder::ByName);
  const std::string text = json::write(round);
  EXPECT_NE(text.find(R"("resources":{"$ref":"#/definitions/ResourceAggregates"})"), std::string::npos) << text;
  EXPECT_EQ(text.find(R"("ResourceAggregates":{)"), text.rfind(R"("ResourceAggregates":{)"));
}

// The served documents of the tunnel streams name the camelCase keys the
// frames carry, so a client built from them reads the frames.
TEST(ServedSchemaOrder, TunnelItemDocumentsNameTheKeysOfTheFrames) {
  const std::string install =
      json::write(take_rpc_descriptor("tunnel_install")->frame_schema(json::SchemaOrder::ByName));
  EXPECT_NE(install.find(R"("required":["binaryPath","type"])"), std::string::npos) << install;
  const std::string create =
      json::write(take_rpc_descriptor("tunnel_create")->frame_schema(json::SchemaOrder::ByName));
  EXPECT_NE(create.find(R"("required":["activeCount","type"])"), std::string::npos) << create;
  EXPECT_NE(create.find(R"("required":["containerPort","hostId","hostIp","hostPort","type"])"), std::string::npos)
      << create;
  for (const std::string& document : {install, create}) {
    for (const char* snake : {"binary_path", "active_count", "host_id", "host_ip", "host_port", "container_port"}) {
      EXPECT_EQ(document.find(std::string("\"") + snake + "\""), std::string::npos) << snake;
    }
  }
}

}  // namespace
}  // namespace tidewharf::core::rpc
