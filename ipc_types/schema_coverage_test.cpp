// Every parameter record of the call-body table, and the records of the
// streamed methods, give a root document the catalogue can serve: titled
// with the record's name, every reference bare and pointing at a definition
// of the same document, no placeholder left, no "nullable", and the same
// content in both orders.

#include <set>
#include <string>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "ipc_types/backup.hpp"
#include "ipc_types/call_body.hpp"
#include "ipc_types/stream.hpp"
#include "ipc_types/system.hpp"
#include "ipc_types/tunnel_calls.hpp"
#include "json/writer.hpp"

namespace tidewharf::ipc {
namespace {

using ojson = nlohmann::ordered_json;

// Collects the definition names that references point at, and reports
// references with siblings and "nullable" keywords.
void walk(const ojson& schema, const std::string& where, std::set<std::string>& targets) {
  if (schema.is_array()) {
    for (const auto& s : schema) walk(s, where, targets);
    return;
  }
  if (!schema.is_object()) return;
  EXPECT_FALSE(schema.contains("nullable")) << where;
  if (schema.contains("$ref")) {
    EXPECT_EQ(schema.size(), 1u) << where << ": " << json::write(schema);
    const std::string target = schema["$ref"].get<std::string>();
    const std::string prefix(json::definitions_path);
    ASSERT_EQ(target.rfind(prefix, 0), 0u) << where << ": " << target;
    targets.insert(target.substr(prefix.size()));
  }
  for (const auto& [key, value] : schema.items()) walk(value, where, targets);
}

template <class P>
void check_document(const std::string& where) {
  const ojson doc = json::schema_document<P>();
  ASSERT_TRUE(doc.is_object()) << where;
  ASSERT_FALSE(doc.empty()) << where;
  EXPECT_EQ(doc.begin().key(), "$schema") << where;
  EXPECT_EQ(doc["$schema"], json::schema_dialect) << where;
  EXPECT_EQ(doc.value("title", ""), json::codec<P>::def.name) << where;
  std::set<std::string> targets;
  walk(doc, where, targets);
  std::set<std::string> defined;
  if (doc.contains("definitions")) {
    EXPECT_FALSE(doc["definitions"].empty()) << where << ": an empty definitions map is left out";
    for (const auto& [name, s] : doc["definitions"].items()) {
      EXPECT_TRUE(s.is_object()) << where << ": definition " << name << " is " << json::write(s);
      defined.insert(name);
    }
  }
  // Definitions come only from references, and every reference resolves.
  EXPECT_EQ(targets, defined) << where;
  const ojson by_name = json::schema_document<P>(json::SchemaOrder::ByName);
  EXPECT_EQ(json::sorted(doc), json::sorted(by_name)) << where << ": the two orders differ in content";
}

TEST(SchemaCoverage, EveryCallBodyMethodHasAParameterDocument) {
  for_each_call_body(
      [](const auto& m) { check_document<typename std::remove_cvref_t<decltype(m)>::params>(std::string(m.name)); });
}

TEST(SchemaCoverage, StreamedMethodsHaveParameterAndItemDocuments) {
  check_document<FollowLogsParams>("follow_logs");
  check_document<StatsStreamParams>("follow_stats");
  check_document<EventsStreamParams>("monitor_events");
  check_document<DockerEvent>("monitor_events items");
  check_document<BackupContainerParams>("backup_container");
  check_document<RestoreContainerParams>("restore_container");
  check_document<ContainerBackupProgress>("backup and restore items");
  check_document<TunnelInstallParams>("tunnel_install");
  check_document<TunnelInstallProgress>("tunnel_install items");
  check_document<TunnelCreateParams>("tunnel_create");
  check_document<TunnelCreateProgress>("tunnel_create items");
}

}  // namespace
}  // namespace tidewharf::ipc
