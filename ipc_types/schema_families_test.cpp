// Root schema documents of the container, log, backup, tunnel, Kubernetes
// resource, system, scheduler and network records, compared as JSON text
// byte for byte: property order, byte-ordered required lists, null
// alternatives, references and definitions in first-reference order.

#include <gtest/gtest.h>

#include "ipc_types/backup.hpp"
#include "ipc_types/container.hpp"
#include "ipc_types/k8s.hpp"
#include "ipc_types/network.hpp"
#include "ipc_types/scheduler.hpp"
#include "ipc_types/stream.hpp"
#include "ipc_types/system.hpp"
#include "ipc_types/tunnel_calls.hpp"
#include "json/writer.hpp"

namespace tidewharf::ipc {
namespace {

// One comparison: `document` is the text the library produces and `expected` is the text written
// by hand. Both are plain strings filled by position, so swapping them still compiles and would
// only mislabel the two sides in a failure report.
struct Case {
  std::string document;
  std::string expected;
};

// Builds the schema of `T` and serialises it in one step, so the tests see exactly the text the
// writer emits. With the default order, properties follow their declaration and definitions follow
// first reference; `ByName` sorts both by name.
template <class T>
std::string document(json::SchemaOrder order = json::SchemaOrder::Insertion) {
  return json::write(json::schema_document<T>(order));
}

// The expected text of a root document titled `title` whose remaining
// keywords are `rest` (without the opening brace).
std::string root(std::string_view title, std::string_view rest) {
  // The first literal ends inside the opening quote of the title, so the name and its closing
  // quote follow directly. The comma depends on `rest`, so an empty one leaves no dangling
  // separator. For example, the title `SystemDfParams` with `"type":"object"` ends in
  // `"title":"SystemDfParams","type":"object"}`. Nothing is escaped here, so both arguments must
  // already be valid JSON text.
  return R"({"$schema":"http://json-schema.org/draft-07/schema#","title":")" + std::string(title) + "\"" +
         (rest.empty() ? "" : ",") + std::string(rest) + "}";
}

// The constants from here on are complete JSON values with their own braces, ready to be placed
// after a property name and colon. The tests concatenate them unchanged, so an edit to one changes
// the expectation of each record that uses it.
const std::string str = R"({"type":"string"})";
// An optional scalar is a type list with "null" last. The order inside the list counts, because
// the comparison is on text and not on parsed JSON.
const std::string opt_str = R"({"type":["string","null"]})";
const std::string boolean = R"({"type":"boolean"})";
const std::string opt_bool = R"({"type":["boolean","null"]})";
// Unsigned formats carry a lower bound, and it has to be spelled `0.0`: a writer printing `0`
// would give an equal number but different text, and the case would fail. The signed formats in
// the tests below have no minimum.
const std::string u16 = R"({"type":"integer","format":"uint16","minimum":0.0})";
const std::string u32 = R"({"type":"integer","format":"uint32","minimum":0.0})";
const std::string u64 = R"({"type":"integer","format":"uint64","minimum":0.0})";
// The null alternative belongs to the map as a whole; a value inside the map must still be a
// string.
const std::string opt_str_map = R"({"type":["object","null"],"additionalProperties":{"type":"string"}})";
// A nullable map from a filter name to a list of strings. It is shared by the container list and
// the event stream, which must describe their filters identically.
const std::string opt_filters =
    R"({"type":["object","null"],"additionalProperties":{"type":"array","items":{"type":"string"}}})";

// Gives a whole value, not a property: `ref("IpamConfig")` returns
// `{"$ref":"#/definitions/IpamConfig"}`. The name must match a key under "definitions" in the same
// root document.
std::string ref(std::string_view name) { return R"({"$ref":"#/definitions/)" + std::string(name) + "\"}"; }
// A reference has no type list that "null" could join, so an optional record is expressed as a
// choice between the reference and null. This is why it looks different from the optional scalars
// above.
std::string opt_ref(std::string_view name) { return R"({"anyOf":[)" + ref(name) + R"(,{"type":"null"}]})"; }
// Gives a property with its key but without surrounding braces: `tag("type", "stage")` returns
// `"type":{"type":"string","enum":["stage"]}`. The caller places it first inside "properties" and
// adds the commas. The key is a parameter because the schedule union is tagged by "kind" and not
// by "type".
std::string tag(std::string_view key, std::string_view name) {
  return "\"" + std::string(key) + R"(":{"type":"string","enum":[")" + std::string(name) + "\"]}";
}

// Compares each pair and carries on after a mismatch, so one run reports all the records that
// differ.
void check(const std::vector<Case>& cases) {
  // Failures are reported at this line whichever test called it. The title inside the two printed
  // strings tells which record is meant.
  for (const auto& c : cases) EXPECT_EQ(c.document, c.expected);
}

// These records show the two orders side by side. `CreateContainerParams` lists its properties as
// params, config, in declaration order, while its required list reads config, params, in byte
// order. Adding a field therefore means editing two places in the expected text, each by its own
// rule.
TEST(SchemaFamilies, ContainerOperationParams) {
  // Two of the records have the same body, a single required name, and differ in title only. The
  // text closes the "properties" object but not the document, since `root` adds the last brace.
  const std::string name_only = R"("type":"object","required":["name"],"properties":{"name":)" + str + "}";
  check({
      // No key is required, so there is no "required" at all.
      {document<ListContainersParams>(),
       root("ListContainersParams", R"("type":"object","properties":{"all":)" + opt_bool +
                                        R"(,"limit":{"type":["integer","null"],"format":"int"},"size":)" + opt_bool +
                                        R"(,"filters":)" + opt_filters + "}")},
      {document<StartContainerParams>(), root("StartContainerParams", name_only)},
      {document<InspectContainerConfigParams>(), root("InspectContainerConfigParams", name_only)},
      // The two timeouts differ in format only.
      {document<StopContainerParams>(),
       root("StopContainerParams", R"("type":"object","required":["name"],"properties":{"name":)" + str +
                                       R"(,"timeout":{"type":["integer","null"],"format":"int64"}})")},
      {document<RestartContainerParams>(),
       root("RestartContainerParams", R"("type":"object","required":["name"],"properties":{"name":)" + str +
                                          R"(,"timeout":{"type":["integer","null"],"format":"int"}})")},
      // "force" sorts before "v" although declared after it.
      {document<RemoveContainerParams>(),
       root("RemoveContainerParams", R"("type":"object","required":["name"],"properties":{"name":)" + str +
                                         R"(,"options":)" + opt_ref("RemoveContainerOptions") +
                                         R"(},"definitions":{"RemoveContainerOptions":{"type":"object",)"
                                         R"("required":["force","v"],"properties":{"v":)" +
                                         boolean + R"(,"force":)" + boolean + R"(,"link":)" + opt_bool + "}}}")},
      // config takes any value (the schema true) and is still required.
      {document<CreateContainerParams>(),
       root("CreateContainerParams", R"("type":"object","required":["config","params"],"properties":{"params":)" +
                                         ref("CreateContainerOptions") +
                                         R"(,"config":true},"definitions":{"CreateContainerOptions":{"type":"object",)"
                                         R"("required":["name"],"properties":{"name":)" +
                                         str + R"(,"platform":)" + opt_str + "}}}")},
      {document<CommitContainerParams>(),
       root("CommitContainerParams",
            R"("type":"object","required":["name","options"],"properties":{"name":)" + str + R"(,"options":)" +
                ref("CommitContainerOptions") + R"(},"definitions":{"CommitContainerOptions":{"type":"object",)"
                R"("properties":{"repo":)" + opt_str + R"(,"tag":)" + opt_str + R"(,"comment":)" + opt_str +
                R"(,"author":)" + opt_str + R"(,"pause":)" + opt_bool + "}}}")},
  });
}

// The two log records differ by one key: fetching accepts "until", following does not. In all
// three records only the container id is required, and the other keys are nullable.
TEST(SchemaFamilies, LogAndStatisticsStreamParams) {
  check({
      {document<FetchLogsParams>(),
       root("FetchLogsParams", R"("type":"object","required":["containerId"],"properties":{"containerId":)" + str +
                                   R"(,"tail":)" + opt_str + R"(,"since":)" + opt_str + R"(,"until":)" + opt_str +
                                   R"(,"timestamps":)" + opt_bool + R"(,"stdout":)" + opt_bool + R"(,"stderr":)" +
                                   opt_bool + "}")},
      {document<FollowLogsParams>(),
       root("FollowLogsParams", R"("type":"object","required":["containerId"],"properties":{"containerId":)" + str +
                                    R"(,"tail":)" + opt_str + R"(,"since":)" + opt_str + R"(,"timestamps":)" +
                                    opt_bool + R"(,"stdout":)" + opt_bool + R"(,"stderr":)" + opt_bool + "}")},
      {document<StatsStreamParams>(),
       root("StatsStreamParams", R"("type":"object","required":["containerId"],"properties":{"containerId":)" + str +
                                     "}")},
  });
}

// Besides plain records, this covers a nullable array of references, a string enum, defaults and a
// tagged union. Enum values keep their own order (overwrite, skip, rename), unlike required lists,
// which are sorted.
TEST(SchemaFamilies, BackupAndRestore) {
  // A field with a default, such as "hostIp" or "protocol" of `PortMapping`, drops out of the
  // required list and puts "default" ahead of "type". In the progress union the tag comes first
  // among the properties but is sorted into the required list like any other key: current, name,
  // total, type. Its variants are written inline, so that document has no definitions.
  check({
      {document<BackupContainerParams>(),
       root("BackupContainerParams",
            R"("type":"object","required":["containerId","includeBindMountIndices","outputPath","overwriteOutput",)"
            R"("pause"],"properties":{"containerId":)" + str + R"(,"outputPath":)" + str + R"(,"pause":)" + boolean +
                R"(,"includeBindMountIndices":{"type":"array","items":)" + u32 + R"(},"overwriteOutput":)" + boolean +
                "}")},
      // Exactly three definitions; the defaults of PortMapping show.
      {document<RestoreContainerParams>(),
       root("RestoreContainerParams",
            R"("type":"object","required":["archivePath","bindMountRemaps","volumeStrategy"],"properties":{)"
            R"("archivePath":)" + str + R"(,"containerName":)" + opt_str + R"(,"volumeStrategy":)" +
                ref("VolumeConflictStrategy") + R"(,"portBindings":{"type":["array","null"],"items":)" +
                ref("PortMapping") + R"(},"bindMountRemaps":{"type":"array","items":)" + ref("BindMountRemap") +
                R"(}},"definitions":{"VolumeConflictStrategy":{"type":"string","enum":["overwrite","skip","rename"]},)"
                R"("PortMapping":{"type":"object","required":["containerPort","hostPort"],"properties":{)"
                R"("hostIp":{"default":"","type":"string"},"hostPort":)" + u16 + R"(,"containerPort":)" + u16 +
                R"(,"protocol":{"default":"tcp","type":"string"}}},)"
                R"("BindMountRemap":{"type":"object","required":["index","newHostPath","restoreData"],)"
                R"("properties":{"index":)" + u32 + R"(,"newHostPath":)" + str + R"(,"restoreData":)" + boolean +
                "}}}")},
      // A tagged union: no type of its own, one object per variant.
      {document<ContainerBackupProgress>(),
       root("ContainerBackupProgress",
            R"("oneOf":[{"type":"object","required":["current","name","total","type"],"properties":{)" +
                tag("type", "stage") + R"(,"name":)" + str + R"(,"current":)" + u32 + R"(,"total":)" + u32 +
                R"(}},{"type":"object","required":["bytes","type"],"properties":{)" + tag("type", "bytesWritten") +
                R"(,"bytes":)" + u64 + R"(}},{"type":"object","required":["path","size","type"],"properties":{)" +
                tag("type", "backupCompleted") + R"(,"path":)" + str + R"(,"size":)" + u64 +
                R"(}},{"type":"object","required":["containerId","type"],"properties":{)" +
                tag("type", "restoreCompleted") + R"(,"containerId":)" + str + "}}]")},
      {document<PreviewBackupParams>(),
       root("PreviewBackupParams", R"("type":"object","required":["archivePath"],"properties":{"archivePath":)" +
                                       str + "}")},
  });
}

// Covers the tunnel requests and their two progress unions. The order of the branches under
// "oneOf" is part of the compared text, so reordering variants breaks these cases even if nothing
// else changes.
TEST(SchemaFamilies, Tunnels) {
  const std::string tunnel_info =
      R"("TunnelInfo":{"type":"object","required":["containerId","containerPort","createdAt","hostId","hostIp",)"
      R"("hostPort","id","managed","url"],"properties":{"id":)" +
      str + R"(,"hostId":)" + str + R"(,"containerId":)" + str + R"(,"containerName":)" + opt_str +
      R"(,"hostIp":)" + str + R"(,"hostPort":)" + u16 + R"(,"containerPort":)" + u16 + R"(,"url":)" + str +
      R"(,"pid":{"type":["integer","null"],"format":"uint32","minimum":0.0},"createdAt":)" + str +
      R"(,"managed":)" + boolean + "}}";
  // Start of a variant that carries nothing but its tag. It leaves two braces open, the
  // "properties" object and the variant itself, so each use appends a tag and then `}}`.
  const std::string only_type = R"({"type":"object","required":["type"],"properties":{)";
  // A record without fields is reduced to its type, with neither "properties" nor "required".
  // Within the unions, a nullable payload field such as "total" or "version" is listed among the
  // properties but not among the required keys.
  check({
      {document<TunnelStatusParams>(), root("TunnelStatusParams", R"("type":"object")")},
      {document<TunnelInstallParams>(), root("TunnelInstallParams", R"("type":"object")")},
      {document<TunnelCreateParams>(),
       root("TunnelCreateParams",
            R"("type":"object","required":["containerId","installIfMissing","targets"],"properties":{"containerId":)" +
                str + R"(,"targets":{"type":"array","items":)" + ref("TunnelTargetSelector") +
                R"(},"installIfMissing":)" + boolean +
                R"(},"definitions":{"TunnelTargetSelector":{"type":"object","required":["hostPort"],)"
                R"("properties":{"hostIp":)" + opt_str + R"(,"hostPort":)" + u16 + "}}}")},
      {document<TunnelCloseParams>(),
       root("TunnelCloseParams", R"("type":"object","required":["containerId","hostPort"],"properties":{)"
                                 R"("containerId":)" + str + R"(,"hostIp":)" + opt_str + R"(,"hostPort":)" + u16 +
                                     "}")},
      {document<TunnelInstallProgress>(),
       root("TunnelInstallProgress",
            R"("oneOf":[)" + only_type + tag("type", "resolvingRelease") +
                R"(}},{"type":"object","required":["bytes","type"],"properties":{)" + tag("type", "downloading") +
                R"(,"bytes":)" + u64 + R"(,"total":{"type":["integer","null"],"format":"uint64","minimum":0.0}}},)" +
                only_type + tag("type", "verifying") + "}}," + only_type + tag("type", "extracting") +
                R"(}},{"type":"object","required":["binaryPath","type"],"properties":{)" + tag("type", "completed") +
                R"(,"binaryPath":)" + str + R"(,"version":)" + opt_str + "}}]")},
      // TunnelInfo is defined once for the two variants that hold it.
      {document<TunnelCreateProgress>(),
       root("TunnelCreateProgress",
            R"("oneOf":[{"type":"object","required":["count","type"],"properties":{)" +
                tag("type", "resolvingTargets") + R"(,"count":)" + u32 + "}}," + only_type +
                tag("type", "installingCloudflared") +
                R"(}},{"type":"object","required":["containerPort","hostId","hostIp","hostPort","type"],)"
                R"("properties":{)" + tag("type", "starting") + R"(,"hostId":)" + str + R"(,"hostIp":)" + str +
                R"(,"hostPort":)" + u16 + R"(,"containerPort":)" + u16 +
                R"(}},{"type":"object","required":["tunnel","type"],"properties":{)" + tag("type", "active") +
                R"(,"tunnel":)" + ref("TunnelInfo") +
                R"(}},{"type":"object","required":["tunnel","type"],"properties":{)" + tag("type", "alreadyActive") +
                R"(,"tunnel":)" + ref("TunnelInfo") +
                R"(}},{"type":"object","required":["activeCount","type"],"properties":{)" + tag("type", "completed") +
                R"(,"activeCount":)" + u32 + R"(}}],"definitions":{)" + tunnel_info + "}")},
  });
}

// Whether `value` has the keys `schema` names: every key it holds is a
// property, every required property is there, and so on inside (through
// references, and into the branch of a tagged union its "type" picks).
void expect_keys_match(const nlohmann::json& value, nlohmann::ordered_json schema,
                       const nlohmann::ordered_json& definitions, const std::string& where) {
  // The reference is resolved first, because its target may itself be a union or a record to be
  // walked below. `schema` is taken by value so that it can be replaced here without touching the
  // caller's document.
  if (schema.contains("$ref")) {
    // Cuts off the fixed 14-character prefix, so `#/definitions/TunnelInfo` becomes `TunnelInfo`.
    // The name is copied out as a string of its own before `schema` is overwritten on the next
    // line.
    const std::string name = schema["$ref"].get<std::string>().substr(std::string("#/definitions/").size());
    // `at` throws when the definition is missing, so a dangling reference fails the test and is
    // not skipped over.
    schema = definitions.at(name);
  }
  // A union has no properties at its own level; the keys are found in its branches. The branch has
  // to be chosen before the key checks below can mean anything.
  if (schema.contains("oneOf")) {
    for (const auto& branch : schema["oneOf"]) {
      // Each branch holds a single-value enum for its tag, so element 0 is the whole list. The
      // lookup expects "type" as the tag key in every branch; a union tagged by "kind", like
      // `TaskSchedule`, does not have this path and cannot be passed through here. A value without
      // a "type" makes `at` throw.
      if (branch["properties"]["type"]["enum"][0].get<std::string>() == value.at("type").get<std::string>()) {
        // The same value is checked again, now against the chosen branch, so `where` stays as it
        // is. The tag is one of the branch's properties and passes the key check like the others.
        expect_keys_match(value, branch, definitions, where);
        // The chosen branch settles the whole check. Without this return the loop would run on and
        // end in the failure below.
        return;
      }
    }
    // Reached when the written tag matches no branch, for instance when a variant is renamed in
    // the serialiser but not in the schema.
    ADD_FAILURE() << where << ": no branch for " << value.dump();
    return;
  }
  // Ends the recursion at scalars, nulls and arrays, and at schemas that name no properties, such
  // as maps with "additionalProperties". Only key names are compared on the way down, not the
  // types of values, and array elements and map entries are not visited.
  if (!value.is_object() || !schema.contains("properties")) return;
  const auto& properties = schema["properties"];
  for (const auto& [key, member] : value.items()) {
    // The direction from value to schema: a key that is written but not described would be unknown
    // to a client generated from the schema.
    if (!properties.contains(key)) {
      ADD_FAILURE() << where << ": the schema has no \"" << key << "\" (" << value.dump() << ")";
      // There is no sub-schema to descend into for an unknown key, so the lookup after this block
      // must be skipped. The remaining keys are still checked.
      continue;
    }
    // The path grows with each level, so a problem inside a tunnel is reported under the item's
    // text followed by `.tunnel` and the name of any deeper member.
    expect_keys_match(member, properties[key], definitions, where + "." + key);
  }
  // The direction from schema to value. A record whose keys are all optional has no "required" at
  // all, so an empty array stands in and the loop does nothing. Optional keys that were left out
  // are accepted.
  for (const auto& key : schema.value("required", nlohmann::ordered_json::array())) {
    EXPECT_TRUE(value.contains(key.get<std::string>())) << where << ": required " << key << " not written";
  }
}

// Checks real serialised items against the schema of their own type. The schema is built once, and
// each item is then walked by `expect_keys_match`, with its own JSON text as the start of the
// failure path.
template <class T>
void expect_schema_reads(const std::vector<T>& items) {
  const auto document = json::schema_document<T>();
  // Documents without references have no "definitions" key, as with the backup and install
  // progress unions, so an empty object takes its place. The definitions are kept apart from the
  // document because the recursion passes ever smaller parts of the schema while references still
  // resolve from the root.
  const auto definitions = document.value("definitions", nlohmann::ordered_json::object());
  // The root document itself serves as the schema of the item. Its "$schema" and "title" keywords
  // are not looked at.
  for (const auto& item : items) expect_keys_match(json::to_value(item), document, definitions, json::to_text(item));
}

// A client built from the served schema reads the stream items as they are
// written.
TEST(SchemaFamilies, StreamItemsAreWrittenWithTheKeysTheirSchemaNames) {
  // One item for each of the four variants, so every branch is picked once. The first must be
  // written with type, name, current and total. The template argument is spelled out because
  // nested braces give the compiler nothing to deduce `T` from. A new variant needs an item here,
  // or its keys go unchecked.
  expect_schema_reads<ContainerBackupProgress>({{BackupStage{"Pausing", 1, 5}}, {BackupBytesWritten{9}},
                                                {BackupCompleted{"/b.tar.gz", 10}}, {RestoreCompleted{"abc"}}});
  // The five install variants. Both numbers of the download step and the version of the completed
  // step are given, so the nullable fields hold values as well.
  expect_schema_reads<TunnelInstallProgress>({TunnelInstallProgress::resolving_release(),
                                              TunnelInstallProgress::downloading({5, 10}),
                                              TunnelInstallProgress::verifying(), TunnelInstallProgress::extracting(),
                                              TunnelInstallProgress::completed({"/bin/tool", "1.0"})});
  // All eleven fields are given, including the nullable container name ("web") and pid (42). The
  // values are matched by position, so the order must follow the declaration: three ids, name,
  // host address, host port 8080, container port 80, and so on.
  const TunnelInfo tunnel{"t1", "LOCALHOST", "c1", "web", "127.0.0.1", 8080, 80, "https://x", 42, "now", true};
  // The six creation variants. The active and already active items hold the same tunnel, which
  // takes the check through a reference into the shared `TunnelInfo` definition and one level
  // deeper than the other items.
  expect_schema_reads<TunnelCreateProgress>({TunnelCreateProgress::resolving_targets(2),
                                             TunnelCreateProgress::installing(),
                                             TunnelCreateProgress::starting({"LOCALHOST", "127.0.0.1", 8080, 80}),
                                             TunnelCreateProgress::active(tunnel),
                                             TunnelCreateProgress::already_active(tunnel),
                                             TunnelCreateProgress::completed(1)});
}

// The namespace is nullable when listing resources or reading their YAML, but a plain required
// string when fetching pod logs. The three fragments look alike, so take care not to unify them.
TEST(SchemaFamilies, KubernetesResourceParams) {
  // The optional keys have defaults that are not shown.
  check({
      {document<K8sClusterNameParams>(),
       root("K8sClusterNameParams", R"("type":"object","required":["clusterId","name"],"properties":{"clusterId":)" +
                                        str + R"(,"name":)" + str + "}")},
      {document<K8sResourceListParams>(),
       root("K8sResourceListParams", R"("type":"object","required":["apiResource","clusterId"],"properties":{)"
                                     R"("clusterId":)" + str + R"(,"apiResource":)" + str + R"(,"namespace":)" +
                                         opt_str + "}")},
      {document<K8sResourceYamlParams>(),
       root("K8sResourceYamlParams", R"("type":"object","required":["apiResource","clusterId","name"],)"
                                     R"("properties":{"clusterId":)" + str + R"(,"apiResource":)" + str +
                                         R"(,"namespace":)" + opt_str + R"(,"name":)" + str + "}")},
      {document<K8sFetchPodLogsParams>(),
       root("K8sFetchPodLogsParams",
            R"("type":"object","required":["clusterId","namespace","podName"],"properties":{"clusterId":)" + str +
                R"(,"namespace":)" + str + R"(,"podName":)" + str + R"(,"container":)" + opt_str +
                R"(,"previous":)" + opt_bool +
                R"(,"tailLines":{"type":["integer","null"],"format":"uint32","minimum":0.0},"sinceTime":)" +
                opt_str + R"(,"timestamps":)" + opt_bool + "}")},
  });
}

// Covers records without fields, records with nullable fields only, and an event with a nested
// actor.
TEST(SchemaFamilies, SystemRecords) {
  // In `DockerEvent`, "type" is an ordinary string property without an enum and not a union tag.
  // The actor's "attributes" map is required and cannot be null, so its type is a plain "object",
  // unlike the nullable filters of the event stream request.
  check({
      {document<SystemDfParams>(), root("SystemDfParams", R"("type":"object")")},
      {document<DockerInfoParams>(), root("DockerInfoParams", R"("type":"object")")},
      {document<SystemPruneParams>(),
       root("SystemPruneParams", R"("type":"object","properties":{"containers":)" + opt_bool + R"(,"images":)" +
                                     opt_bool + R"(,"networks":)" + opt_bool + R"(,"volumes":)" + opt_bool +
                                     R"(,"buildCache":)" + opt_bool + "}")},
      {document<EventsStreamParams>(),
       root("EventsStreamParams", R"("type":"object","properties":{"since":)" + opt_str + R"(,"until":)" + opt_str +
                                      R"(,"filters":)" + opt_filters + "}")},
      {document<DockerEvent>(),
       root("DockerEvent", R"("type":"object","required":["action","actor","timestamp","type"],"properties":{)"
                           R"("timestamp":)" + str + R"(,"type":)" + str + R"(,"action":)" + str + R"(,"actor":)" +
                               ref("DockerEventActor") + R"(,"scope":)" + opt_str +
                               R"(},"definitions":{"DockerEventActor":{"type":"object","required":["attributes","id"],)"
                               R"("properties":{"id":)" + str +
                               R"(,"attributes":{"type":"object","additionalProperties":{"type":"string"}}}}})")},
  });
}

// The description is already in its escaped JSON form, because it is pasted into the expected text
// as it stands. The doubled backslash leaves a backslash and an n in the string, which is how the
// writer must print a line break.
const std::string task_kind_description =
    "Kinds of background tasks the scheduler can run.\\n\\n`Hash` derive is required because the worker stores "
    "runnable kinds in a `HashSet<TaskKind>` for O(1) dispatch lookup.";
const std::string task_schedule_description =
    "Schedule shape \u2014 either a cron expression or a fixed interval in seconds.\\n\\nTagged externally as "
    "`{ \\\"kind\\\": \\\"cron\\\", \\\"value\\\": \\\"0 0 * * *\\\" }` / `{ \\\"kind\\\": \\\"interval_seconds\\\", "
    "\\\"value\\\": 300 }` to match the existing frontend wire format (see `src/lib/command/scheduler`).";

// These records carry descriptions, which come right after the title at the root and ahead of
// "type" or "oneOf" in a definition. One record is also checked in both orders.
TEST(SchemaFamilies, SchedulerRecords) {
  // The input's properties in declaration order, for the default order only. The sorted case
  // further down spells out its own list, so a new field has to be added in both places. Only "id"
  // is nullable and thus missing from the required list.
  const std::string upsert_input_properties = R"("id":)" + opt_str + R"(,"kind":)" + ref("TaskKind") +
                                              R"(,"schedule":)" + ref("TaskSchedule") + R"(,"enabled":)" + boolean +
                                              R"(,"configJson":)" + str;
  const std::string input_description =
      "Input payload for `upsert_scheduler_task` \u2014 `id == None` means insert, `id == Some(_)` means update by id.";
  // A complete definition entry used by both orders. Sorting by name does not touch enum values,
  // so the text is the same in either.
  const std::string task_kind = R"("TaskKind":{"description":")" + task_kind_description +
                                R"(","type":"string","enum":["stats_aggregation","stats_retention_prune",)"
                                R"("image_upgrade_check","auto_backup","auto_prune"]})";
  // Can also be shared by both orders, because "kind" comes before "value" both as declared and
  // when sorted. The type of "value" depends on the tag: a string for a cron expression, a signed
  // 64-bit integer for an interval.
  const std::string task_schedule =
      R"("TaskSchedule":{"description":")" + task_schedule_description +
      R"(","oneOf":[{"type":"object","required":["kind","value"],"properties":{)" + tag("kind", "cron") +
      R"(,"value":)" + str + R"(}},{"type":"object","required":["kind","value"],"properties":{)" +
      tag("kind", "interval_seconds") + R"(,"value":{"type":"integer","format":"int64"}}}]})";
  // The parameters without inputs have the type "null" here, where the empty records of the other
  // families are objects. In the two upsert cases the definitions move from input, kind, schedule
  // to kind, schedule, input, and the input's properties are sorted, while keywords such as
  // "description" and "type" keep their places and the required list stays the same.
  check({
      {document<ListSchedulerTasksParams>(),
       root("ListSchedulerTasksParams",
            "\"description\":\"Params for `list_scheduler_tasks` (unit-shaped \u2014 no inputs).\\n\\nReturns "
            "`Vec<SchedulerTaskRecord>`.\",\"type\":\"null\"")},
      // Each definition comes before those first referenced inside it.
      {document<UpsertSchedulerTaskParams>(),
       root("UpsertSchedulerTaskParams",
            R"("description":"Params for `upsert_scheduler_task`. Returns `SchedulerTaskRecord`.","type":"object",)"
            R"("required":["input"],"properties":{"input":)" + ref("UpsertSchedulerTaskInput") +
                R"(},"definitions":{"UpsertSchedulerTaskInput":{"description":")" + input_description +
                R"(","type":"object","required":["configJson","enabled","kind","schedule"],"properties":{)" +
                upsert_input_properties + "}}," + task_kind + "," + task_schedule + "}")},
      // The daemon's order: names sorted, content the same.
      {document<UpsertSchedulerTaskParams>(json::SchemaOrder::ByName),
       root("UpsertSchedulerTaskParams",
            R"("description":"Params for `upsert_scheduler_task`. Returns `SchedulerTaskRecord`.","type":"object",)"
            R"("required":["input"],"properties":{"input":)" + ref("UpsertSchedulerTaskInput") +
                R"(},"definitions":{)" + task_kind + "," + task_schedule +
                R"(,"UpsertSchedulerTaskInput":{"description":")" + input_description +
                R"(","type":"object","required":["configJson","enabled","kind","schedule"],"properties":{)"
                R"("configJson":)" + str + R"(,"enabled":)" + boolean + R"(,"id":)" + opt_str + R"(,"kind":)" +
                ref("TaskKind") + R"(,"schedule":)" + ref("TaskSchedule") + "}}}")},
      {document<ListSchedulerTaskRunsParams>(),
       root("ListSchedulerTaskRunsParams",
            R"("description":"Params for `list_scheduler_task_runs`. Returns `Vec<TaskRunRecord>`.","type":"object",)"
            R"("required":["taskId"],"properties":{"taskId":)" + str +
                R"(,"limit":{"type":["integer","null"],"format":"uint32","minimum":0.0}})")},
      {document<SetSchedulerTaskEnabledParams>(),
       root("SetSchedulerTaskEnabledParams",
            R"("description":"Params for `set_scheduler_task_enabled`. Returns `()`.","type":"object",)"
            R"("required":["enabled","taskId"],"properties":{"taskId":)" + str + R"(,"enabled":)" + boolean + "}")},
  });
}

// The network records have the deepest nesting, up to three definitions reached one through
// another. `ConnectNetworkConfig` leads to `EndpointConfig`, and that to `EndpointIpamConfig`, and
// the definitions appear in that sequence.
TEST(SchemaFamilies, NetworkRecords) {
  // Used for the two prefix lengths. The format is signed, so there is no minimum even though the
  // fields sit among address data.
  const std::string opt_i64 = R"({"type":["integer","null"],"format":"int64"})";
  // The list may be null, but its elements may not.
  const std::string opt_str_list = R"({"type":["array","null"],"items":{"type":"string"}})";
  // The attempt token cannot reuse `opt_str`, since its description has to stand inside the same
  // object and before the type list. The optional "ipam" and "endpointConfig" go through
  // `opt_ref`, while the required "config" of the connect and disconnect records is a bare
  // reference.
  check({
      {document<ReserveNetworkCreateParams>(), root("ReserveNetworkCreateParams", R"("type":"object")")},
      {document<RemoveNetworkParams>(),
       root("RemoveNetworkParams", R"("type":"object","required":["id"],"properties":{"id":)" + str + "}")},
      {document<CancelNetworkCreateParams>(),
       root("CancelNetworkCreateParams",
            R"("type":"object","required":["attemptToken"],"properties":{"attemptToken":)" + str + "}")},
      // The documented token has no default keyword and is not required.
      {document<CreateNetworkParams>(),
       root("CreateNetworkParams",
            R"("type":"object","required":["name"],"properties":{"name":)" + str + R"(,"driver":)" + opt_str +
                R"(,"internal":)" + opt_bool + R"(,"attachable":)" + opt_bool + R"(,"ingress":)" + opt_bool +
                R"(,"enableIpv6":)" + opt_bool + R"(,"ipam":)" + opt_ref("IpamConfig") + R"(,"options":)" +
                opt_str_map + R"(,"labels":)" + opt_str_map +
                R"(,"attemptToken":{"description":"Opaque one-shot Apple create attempt token from )"
                R"(`reserve_network_create`. Docker and Podman ignore this field.","type":["string","null"]}},)"
                R"("definitions":{"IpamConfig":{"type":"object","properties":{"driver":)" + opt_str +
                R"(,"config":{"type":["array","null"],"items":)" + ref("IpamConfigEntry") + R"(},"options":)" +
                opt_str_map + R"(}},"IpamConfigEntry":{"type":"object","properties":{"subnet":)" + opt_str +
                R"(,"ipRange":)" + opt_str + R"(,"gateway":)" + opt_str + R"(,"auxAddress":)" + opt_str_map + "}}}")},
      {document<ConnectNetworkParams>(),
       root("ConnectNetworkParams",
            R"("type":"object","required":["config","id"],"properties":{"id":)" + str + R"(,"config":)" +
                ref("ConnectNetworkConfig") +
                R"(},"definitions":{"ConnectNetworkConfig":{"type":"object","required":["container"],)"
                R"("properties":{"container":)" + str + R"(,"endpointConfig":)" + opt_ref("EndpointConfig") +
                R"(}},"EndpointConfig":{"type":"object","properties":{"ipamConfig":)" +
                opt_ref("EndpointIpamConfig") + R"(,"links":)" + opt_str_list + R"(,"aliases":)" + opt_str_list +
                R"(,"networkId":)" + opt_str + R"(,"endpointId":)" + opt_str + R"(,"gateway":)" + opt_str +
                R"(,"ipAddress":)" + opt_str + R"(,"ipPrefixLen":)" + opt_i64 + R"(,"ipv6Gateway":)" + opt_str +
                R"(,"globalIpv6Address":)" + opt_str + R"(,"globalIpv6PrefixLen":)" + opt_i64 +
                R"(,"macAddress":)" + opt_str + R"(,"driverOpts":)" + opt_str_map +
                R"(}},"EndpointIpamConfig":{"type":"object","properties":{"ipv4Address":)" + opt_str +
                R"(,"ipv6Address":)" + opt_str + R"(,"linkLocalIps":)" + opt_str_list + "}}}")},
      {document<DisconnectNetworkParams>(),
       root("DisconnectNetworkParams",
            R"("type":"object","required":["config","id"],"properties":{"id":)" + str + R"(,"config":)" +
                ref("DisconnectNetworkConfig") +
                R"(},"definitions":{"DisconnectNetworkConfig":{"type":"object","required":["container"],)"
                R"("properties":{"container":)" + str + R"(,"force":)" + opt_bool + "}}}")},
  });
}

}  // namespace
}  // namespace tidewharf::ipc
