/*
 * Pins the JSON Schema documents of parameter and progress records as complete strings, so
 * property order, number format and description wording are all part of what is compared.
 * `documents` builds the schemas for a list of types, and `check` matches them by position with a
 * table of expected texts, prefixing each with `head`. `body` removes the title so that documents
 * of different records can be compared with each other. A change to a record's fields, their order
 * or their defaults therefore has to be matched in the table here.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc_types/alerts.hpp"
#include "ipc_types/compose.hpp"
#include "ipc_types/fleet.hpp"
#include "ipc_types/host.hpp"
#include "ipc_types/hub.hpp"
#include "ipc_types/image.hpp"
#include "ipc_types/image_build.hpp"
#include "ipc_types/image_transfer.hpp"
#include "ipc_types/k8s.hpp"
#include "ipc_types/notifier.hpp"
#include "ipc_types/trivy.hpp"
#include "ipc_types/volume.hpp"
#include "ipc_types/wsl.hpp"
#include "json/writer.hpp"

namespace tidewharf::ipc {
namespace {

// Opens the object and ends in a comma, so each expected text continues with its next key and
// supplies the final brace. This relies on `$schema` being written first.
const std::string head = R"({"$schema":"http://json-schema.org/draft-07/schema#",)";

// Title and written document, compared byte for byte.
using Documents = std::vector<std::pair<std::string, std::string>>;

// Rows and schemas are paired by index alone. The title in a row is just a label for failures, so
// the type list passed to `documents` must follow the order of the table.
void check(const Documents& cases, const std::vector<nlohmann::ordered_json>& built) {
  // A fatal check, because the loop indexes `built` by the size of `cases`; it leaves the function
  // before a short list could be read past its end.
  ASSERT_EQ(cases.size(), built.size());
  // The comparisons inside are non-fatal, so one run reports each document that differs.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The ordered JSON type keeps keys in insertion order, which is what makes a byte comparison
    // of the written text meaningful.
    EXPECT_EQ(json::write(built[i]), head + cases[i].second) << cases[i].first;
  }
}

// The types are given explicitly, as no argument exists to deduce them from.
template <class... T>
std::vector<nlohmann::ordered_json> documents() {
  // Expands to one call per type. A braced list is evaluated left to right, so the first type's
  // schema lands at index 0.
  return {json::schema_document<T>()...};
}

// The document without its title: records that share a builder publish the
// same body.
template <class T>
std::string body() {
  // Needs a modifiable object, since the title is removed before writing.
  nlohmann::ordered_json doc = json::schema_document<T>();
  // Erasing from an ordered object leaves the other keys in sequence, so two bodies still compare
  // as text. `$schema` stays in place.
  doc.erase("title");
  return json::write(doc);
}

// Contrasts a unit record with one that has fields, the latter including a default.
TEST(SchemaDocuments, NotificationParams) {
  // The type is "null" because this record is read from a JSON null and not from an empty object.
  EXPECT_EQ(json::write(json::schema_document<ListNotificationChannelsParams>()),
            head + R"("title":"ListNotificationChannelsParams","type":"null"})");
  // `enabled` is missing from "required" exactly because it has a default, and that default is
  // published ahead of its type.
  EXPECT_EQ(json::write(json::schema_document<CreateNotificationChannelParams>()),
            head + R"("title":"CreateNotificationChannelParams","type":"object","required":["name","url"],)"
                   R"("properties":{"name":{"type":"string"},"url":{"type":"string"},)"
                   R"("enabled":{"default":true,"type":"boolean"}}})");
}

// Tagged frames: one variant per "oneOf" entry, fields merged beside the
// tag, "required" sorted; nested enumerations and records once under
// "definitions" in first-reference order.
TEST(SchemaDocuments, TaggedFrames) {
  // The tag is a property with a one-value "enum" and counts as required. Sorting can move it:
  // `kind` lands between `code` and `message` in the scan error frame, although it comes first in
  // the properties. An optional scalar gets a type list with "null", while an optional reference
  // such as `healthReason` needs "anyOf". Free-form members publish `true`: `report` is required,
  // `details` is not. `WslEngineStatus` is defined before the two enumerations it refers to, and
  // the install frames, having no references, carry no "definitions" at all.
  check({
      {"WslSetupProgress",
       R"("title":"WslSetupProgress","oneOf":[{"type":"object","required":["type"],)"
       R"("properties":{"type":{"type":"string","enum":["detecting"]}}},{"type":"object","required":["type"],)"
       R"("properties":{"type":{"type":"string","enum":["importingDistro"]}}},{"type":"object",)"
       R"("required":["line","phase","type"],"properties":{"type":{"type":"string",)"
       R"("enum":["installingPackages"]},"phase":{"$ref":"#/definitions/WslSetupPhase"},)"
       R"("line":{"type":"string"}}},{"type":"object","required":["type"],)"
       R"("properties":{"type":{"type":"string","enum":["startingDaemon"]}}},{"type":"object",)"
       R"("required":["status","type"],"properties":{"type":{"type":"string","enum":["completed"]},)"
       R"("status":{"$ref":"#/definitions/WslEngineStatus"}}}],)"
       R"("definitions":{"WslSetupPhase":{"type":"string","enum":["installingDocker","installingSocat",)"
       R"("installingCompose","configuringDaemon"]},"WslEngineStatus":{"type":"object",)"
       R"("required":["daemonState","distroExists","distroRunning","dockerdRunning","healthy","socatRunning",)"
       R"("vmPlatformEnabled","wslInstalled"],"properties":{"wslInstalled":{"type":"boolean"},)"
       R"("vmPlatformEnabled":{"type":"boolean"},"distroExists":{"type":"boolean"},)"
       R"("distroRunning":{"type":"boolean"},"dockerdRunning":{"type":"boolean"},)"
       R"("socatRunning":{"type":"boolean"},"dockerVersion":{"type":["string","null"]},)"
       R"("port":{"type":["integer","null"],"format":"uint16","minimum":0.0},"healthy":{"type":"boolean"},)"
       R"("healthReason":{"anyOf":[{"$ref":"#/definitions/WslHealthReason"},{"type":"null"}]},)"
       R"("daemonState":{"$ref":"#/definitions/WslDaemonState"}}},"WslHealthReason":{"type":"string",)"
       R"("enum":["pingFailed","dockerInfoFailed","processMissing","timeout","vmStopped"]},)"
       R"("WslDaemonState":{"type":"string","enum":["idle","starting","running","degraded","stopping"]}}})"},
      {"TrivyInstallProgress",
       R"("title":"TrivyInstallProgress","oneOf":[{"type":"object","required":["type"],)"
       R"("properties":{"type":{"type":"string","enum":["resolvingRelease"]}}},{"type":"object",)"
       R"("required":["type"],"properties":{"type":{"type":"string","enum":["downloadingChecksum"]}}},)"
       R"({"type":"object","required":["bytes","type"],"properties":{"type":{"type":"string",)"
       R"("enum":["downloading"]},"bytes":{"type":"integer","format":"uint64","minimum":0.0},)"
       R"("total":{"type":["integer","null"],"format":"uint64","minimum":0.0}}},{"type":"object",)"
       R"("required":["type"],"properties":{"type":{"type":"string","enum":["verifying"]}}},{"type":"object",)"
       R"("required":["type"],"properties":{"type":{"type":"string","enum":["extracting"]}}},{"type":"object",)"
       R"("required":["type"],"properties":{"type":{"type":"string","enum":["installing"]}}},{"type":"object",)"
       R"("required":["binaryPath","type"],"properties":{"type":{"type":"string","enum":["completed"]},)"
       R"("binaryPath":{"type":"string"},"version":{"type":["string","null"]}}},{"type":"object",)"
       R"("required":["code","message","type"],"properties":{"type":{"type":"string","enum":["error"]},)"
       R"("code":{"type":"string"},"message":{"type":"string"},"details":true}}]})"},
      {"TrivyScanFrame",
       R"("title":"TrivyScanFrame","oneOf":[{"type":"object","required":["kind","message","stage"],)"
       R"("properties":{"kind":{"type":"string","enum":["progress"]},)"
       R"("stage":{"$ref":"#/definitions/TrivyScanStage"},"message":{"type":"string"}}},{"type":"object",)"
       R"("required":["kind","report"],"properties":{"kind":{"type":"string","enum":["result"]},)"
       R"("report":true}},{"type":"object","required":["code","kind","message"],)"
       R"("properties":{"kind":{"type":"string","enum":["error"]},"code":{"type":"string"},)"
       R"("message":{"type":"string"},"details":true}}],"definitions":{"TrivyScanStage":{"type":"string",)"
       R"("enum":["initializing_db","downloading_db","detecting_target","analyzing","reporting","other"]}}})"},
  }, documents<WslSetupProgress, TrivyInstallProgress, TrivyScanFrame>());
}

// Descriptions of records and enumerations, defaults of optional fields,
// references wrapped for null.
TEST(SchemaDocuments, DescribedAndDefaultedRecords) {
  // Nullable members come in two kinds: `username` publishes a null default, while the rule's `id`
  // publishes none, and neither is required. Definitions follow a reference to its depth before
  // moving on, so `SilenceWindow` and its two specifications precede `AlertSeverity`, whose
  // property comes later. A description belongs to the definition and not beside the reference,
  // but a plain field such as `attemptToken` carries its own. String maps are nullable objects
  // with typed "additionalProperties". `FleetRoundParams` has no fields and so publishes neither
  // "properties" nor "required".
  check({
      {"CreateHostParams",
       R"("title":"CreateHostParams","description":"Create a Host. For SSH Hosts, `username`, `authType`, and )"
       R"(`credential` are required; `credential` is the raw secret (password or private key) which the )"
       R"(backend stores through the `CredentialStore`. For TCP Hosts they are omitted.","type":"object",)"
       R"("required":["address","connectionType","icon","label","port"],)"
       R"("properties":{"label":{"type":"string"},"icon":{"type":"string"},)"
       R"("connectionType":{"$ref":"#/definitions/HostConnectionType"},"address":{"type":"string"},)"
       R"("port":{"type":"integer","format":"uint16","minimum":0.0},"username":{"default":null,)"
       R"("type":["string","null"]},"authType":{"default":null,"anyOf":[{"$ref":"#/definitions/HostAuthType"},)"
       R"({"type":"null"}]},"credential":{"default":null,"type":["string","null"]},)"
       R"("socketPath":{"default":null,"type":["string","null"]},"runtimePreference":{"default":null,)"
       R"("type":["string","null"]},"hostKeyAlgorithm":{"default":null,"type":["string","null"]},)"
       R"("hostKeyFingerprint":{"default":null,"type":["string","null"]}},)"
       R"("definitions":{"HostConnectionType":{"description":"How a Host reaches its Engine. `Ssh` tunnels )"
       R"(over the existing `forward` port-forward with host-key pinning; `Tcp` connects to )"
       R"(`tcp://address:port` directly with no Credential (trusted-network only).","type":"string",)"
       R"("enum":["ssh","tcp"]},"HostAuthType":{"description":"The SSH authentication method. Only meaningful )"
       R"(when [`HostConnectionType::Ssh`] is selected.","type":"string","enum":["password","key"]}}})"},
      {"UpsertAlertRuleInput",
       R"("title":"UpsertAlertRuleInput","type":"object","required":["kind","name","params","scope",)"
       R"("severity"],"properties":{"id":{"type":["string","null"]},"name":{"type":"string"},)"
       R"("kind":{"$ref":"#/definitions/AlertRuleKind"},"scope":{"$ref":"#/definitions/AlertScope"},)"
       R"("targetIds":{"default":[],"type":"array","items":{"type":"string"}},"params":true,)"
       R"("cooldownSeconds":{"default":0,"type":"integer","format":"int64"},"silenceWindows":{"default":[],)"
       R"("type":"array","items":{"$ref":"#/definitions/SilenceWindow"}},)"
       R"("severity":{"$ref":"#/definitions/AlertSeverity"},"channels":{"default":[],"type":"array",)"
       R"("items":{"type":"string"}},"enabled":{"default":true,"type":"boolean"}},)"
       R"("definitions":{"AlertRuleKind":{"type":"string","enum":["container_exit_non_zero",)"
       R"("health_unhealthy","resource_threshold","restart_burst"]},"AlertScope":{"type":"string",)"
       R"("enum":["all_containers","compose_project","container_ids"]},"SilenceWindow":{"type":"object",)"
       R"("properties":{"start":{"anyOf":[{"$ref":"#/definitions/SilenceTimeSpec"},{"type":"null"}]},)"
       R"("end":{"anyOf":[{"$ref":"#/definitions/SilenceTimeSpec"},{"type":"null"}]},)"
       R"("startMinutes":{"type":["integer","null"],"format":"int64"},"endMinutes":{"type":["integer","null"],)"
       R"("format":"int64"},"weekdays":{"default":[],"type":"array",)"
       R"("items":{"$ref":"#/definitions/SilenceDaySpec"}},"days":{"default":[],"type":"array",)"
       R"("items":{"$ref":"#/definitions/SilenceDaySpec"}}}},"SilenceTimeSpec":{"anyOf":[{"type":"string"},)"
       R"({"type":"integer","format":"int64"}]},"SilenceDaySpec":{"anyOf":[{"type":"string"},)"
       R"({"type":"integer","format":"uint8","minimum":0.0}]},"AlertSeverity":{"type":"string","enum":["info",)"
       R"("warning","critical"]}}})"},
      {"FleetRoundParams",
       R"("title":"FleetRoundParams","description":"One FullHostSnapshot round. Every invocation starts a new )"
       R"(round under a new epoch; there are no tunables on the wire, so both Shells sample with the same )"
       R"(shared budgets.","type":"object"})"},
      {"FleetSetHostObservedParams",
       R"("title":"FleetSetHostObservedParams","description":"The D3 \"Observe this Host\" switch.",)"
       R"("type":"object","required":["hostId","observed"],"properties":{"hostId":{"type":"string"},)"
       R"("observed":{"type":"boolean"}}})"},
      {"CreateVolumeParams",
       R"("title":"CreateVolumeParams","type":"object","required":["name"],"properties":{"name":{"type":"string"},)"
       R"("driver":{"type":["string","null"]},"driverOpts":{"type":["object","null"],)"
       R"("additionalProperties":{"type":"string"}},"labels":{"type":["object","null"],)"
       R"("additionalProperties":{"type":"string"}},"attemptToken":{"description":"Opaque one-shot Apple create )"
       R"(attempt token from `reserve_volume_create`. Docker and Podman ignore this field.",)"
       R"("type":["string","null"]}}})"},
  }, documents<CreateHostParams, UpsertAlertRuleInput, FleetRoundParams, FleetSetHostObservedParams,
               CreateVolumeParams>());
}

// Flattened compose options follow the record's own fields; optional,
// defaulted fields left out when none publish no "default"; "required" in
// byte order whatever the property order.
TEST(SchemaDocuments, PlainParameterRecords) {
  // Sorting shows in `K8sResourceYamlParams`: the properties start with `clusterId`, yet
  // "required" starts with `apiResource`. `HubImageDetailParams` likewise requires `name` before
  // `namespace`, the reverse of its properties. In `PullImageParams` both nested records are
  // optional and wrapped for null, but `RegistryCredentialParams` still lists three required
  // members, which apply once credentials are given. `PullImageOptions` has a single optional
  // member and therefore no "required" key.
  check({
      {"ComposeUpParams",
       R"("title":"ComposeUpParams","type":"object","required":["projectName"],)"
       R"("properties":{"detach":{"type":["boolean","null"]},"projectName":{"type":"string"},)"
       R"("workingDir":{"type":["string","null"]},"configFiles":{"type":["string","null"]},)"
       R"("envFile":{"type":["string","null"]},"profile":{"type":["string","null"]},)"
       R"("progress":{"type":["string","null"]},"dryRun":{"type":["boolean","null"]}}})"},
      {"ComposePullProgress",
       R"("title":"ComposePullProgress","type":"object","required":["line","stream"],)"
       R"("properties":{"line":{"type":"string"},"stream":{"$ref":"#/definitions/ComposePullStream"},)"
       R"("service":{"type":["string","null"]}},"definitions":{"ComposePullStream":{"type":"string",)"
       R"("enum":["stdout","stderr"]}}})"},
      {"K8sResourceYamlParams",
       R"("title":"K8sResourceYamlParams","type":"object","required":["apiResource","clusterId","name"],)"
       R"("properties":{"clusterId":{"type":"string"},"apiResource":{"type":"string"},)"
       R"("namespace":{"type":["string","null"]},"name":{"type":"string"}}})"},
      {"HubImageDetailParams",
       R"("title":"HubImageDetailParams","type":"object","required":["name","namespace"],)"
       R"("properties":{"namespace":{"type":"string"},"name":{"type":"string"}}})"},
      {"PullImageParams",
       R"("title":"PullImageParams","type":"object","required":["image","taskId"],)"
       R"("properties":{"image":{"type":"string"},)"
       R"("options":{"anyOf":[{"$ref":"#/definitions/PullImageOptions"},{"type":"null"}]},)"
       R"("credentials":{"anyOf":[{"$ref":"#/definitions/RegistryCredentialParams"},{"type":"null"}]},)"
       R"("taskId":{"type":"string"}},"definitions":{"PullImageOptions":{"type":"object",)"
       R"("properties":{"tag":{"type":["string","null"]}}},"RegistryCredentialParams":{"type":"object",)"
       R"("required":["credential","serveraddress","username"],"properties":{"username":{"type":"string"},)"
       R"("credential":{"type":"string"},"serveraddress":{"type":"string"}}}}})"},
  }, documents<ComposeUpParams, ComposePullProgress, K8sResourceYamlParams, HubImageDetailParams, PullImageParams>());
}

// Records that share one builder publish the same document under their own
// title; key-less records publish "type" "object" alone.
TEST(SchemaDocuments, SharedBuildersDifferOnlyInTitle) {
  // Pairs that repeat a left side form a group: `ComposePullParams` is compared with three others,
  // so all four must agree. If one record of a group gains a field of its own, its pair has to
  // leave this list and the record needs an expected text elsewhere. The last pair also ties
  // `FleetCachedSnapshotsParams` to the key-less check below, where `FleetHostsParams` appears.
  const std::vector<std::pair<std::string, std::string>> same = {
      {body<DeleteAlertRuleParams>(), body<ResetAlertRuleParams>()},
      {body<DeleteNotificationChannelParams>(), body<SendTestNotificationParams>()},
      {body<AckVolumeCreateReserveParams>(), body<CancelVolumeCreateParams>()},
      {body<ListVolumeParams>(), body<PruneVolumeOptions>()},
      {body<InspectImageParams>(), body<ImageHistoryParams>()},
      {body<ComposePullParams>(), body<ComposeRestartParams>()},
      {body<ComposePullParams>(), body<ComposeStopParams>()},
      {body<ComposePullParams>(), body<ComposeStartParams>()},
      {body<ListK8sNamespacesParams>(), body<K8sClusterOnlyParams>()},
      {body<ListK8sNamespacesParams>(), body<K8sApiResourceListParams>()},
      {body<FleetHostsParams>(), body<FleetCachedSnapshotsParams>()},
  };
  // Compares text, not parsed content, so a mere difference in property order between two records
  // fails as well.
  for (const auto& [a, b] : same) EXPECT_EQ(a, b);
  // With the title erased, "type" directly follows the comma that ends `head`.
  const std::string keyless = head + R"("type":"object"})";
  // Such a record leaves out "properties" entirely instead of publishing an empty map.
  // `ListAlertRulesParams` belongs here because it reads an object, whereas
  // `ListNotificationChannelsParams`, a unit record, publishes "null" and would not match.
  for (const auto& doc : {body<ListImagesParams>(), body<ListComposeProjectsParams>(), body<ListK8sClustersParams>(),
                          body<ReserveVolumeCreateParams>(), body<ListAlertRulesParams>(), body<WslStatusParams>(),
                          body<TrivyStatusParams>(), body<TrivyUpdateParams>(), body<FleetHostsParams>()}) {
    // Compared with a fixed text, since records that only matched each other could all change
    // together unnoticed.
    EXPECT_EQ(doc, keyless);
  }
  // The group comparison above cannot tell which order is right, only that it is shared. This
  // fragment fixes it: `service` opens the properties and `projectName` comes directly after it. A
  // search result of `npos` means that the fragment is absent.
  EXPECT_NE(body<ComposePullParams>().find(R"("properties":{"service":{"type":["string","null"]},"projectName":)"),
            std::string::npos);
}

}  // namespace
}  // namespace tidewharf::ipc
