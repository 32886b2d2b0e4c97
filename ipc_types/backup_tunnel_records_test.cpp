/*
 * Pins the JSON contract of the backup, restore and tunnel records. Most cases go through check,
 * which reads an input as the given record and compares either the text written back or the exact
 * error message; a few call json::to_text on values built in C++. Together they fix which keys may
 * be absent, how records are read from arrays, and how progress items are tagged. Message wording
 * is part of the contract, so rewording an error breaks these tests.
 */
#include <gtest/gtest.h>

#include "ipc_types/backup.hpp"
#include "ipc_types/read_cases.hpp"
#include "ipc_types/tunnel_calls.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

// An absent list is an error rather than an empty list. A -1 has the right type but the wrong
// range, so the message says invalid value, not invalid type.
TEST(BackupRecords, ReadTheParametersAndTheirDefaults) {
  check<BackupContainerParams>({
      {R"({"containerId":"c","outputPath":"/b.tar.gz","pause":true,"includeBindMountIndices":[],"overwriteOutput":false})",
       R"({"containerId":"c","outputPath":"/b.tar.gz","pause":true,"includeBindMountIndices":[],"overwriteOutput":false})"},
      {R"({"containerId":"c","outputPath":"/b","pause":true,"overwriteOutput":false})",
       "missing field `includeBindMountIndices`"},
      {R"({"containerId":"c","outputPath":"/b","pause":true,"includeBindMountIndices":[-1],"overwriteOutput":false})",
       "invalid value: integer `-1`, expected u32"},
  });
  // Variant names are matched by exact case, which is why "Skip" fails and the message lists the
  // accepted spellings.
  check<RestoreContainerParams>({
      // A port binding without address or protocol takes "" and "tcp".
      {R"({"archivePath":"/a","volumeStrategy":"skip","portBindings":[{"hostPort":8080,"containerPort":80}],)"
       R"("bindMountRemaps":[{"index":1,"newHostPath":"/n","restoreData":true}]})",
       R"({"archivePath":"/a","containerName":null,"volumeStrategy":"skip","portBindings":[{"hostIp":"",)"
       R"("hostPort":8080,"containerPort":80,"protocol":"tcp"}],"bindMountRemaps":[{"index":1,"newHostPath":"/n",)"
       R"("restoreData":true}]})"},
      {R"({"archivePath":"/a","volumeStrategy":"Skip","bindMountRemaps":[]})",
       "unknown variant `Skip`, expected one of `overwrite`, `skip`, `rename`"},
      {R"({"archivePath":"/a","volumeStrategy":"rename"})", "missing field `bindMountRemaps`"},
  });
}

// Separates absent, null and wrong values. An absent portBindings and a null one both read as
// null, while bindMountRemaps and hostIp refuse null even though hostIp may be absent.
TEST(BackupRecords, DaemonSideEdgeCases) {
  // Stops right after the colon of volumeStrategy, so a case begins with the strategy's value.
  // That lets one case pass {"skip":null}, an object with a single key, which reads the same as
  // "skip".
  const std::string b = R"("archivePath":"/a","volumeStrategy":)";
  // A port mapping may also be an array in member order. With three of four elements the absent
  // protocol becomes "tcp"; with two, containerPort has no value and the length error names all
  // four. 70000 exceeds 65535 and is an invalid value, whereas true is an invalid type.
  check<RestoreContainerParams>({
      {"{" + b + R"("skip","bindMountRemaps":[]})",
       R"({"archivePath":"/a","containerName":null,"volumeStrategy":"skip","portBindings":null,"bindMountRemaps":[]})"},
      {"{" + b + R"("skip","portBindings":null,"bindMountRemaps":[]})",
       R"({"archivePath":"/a","containerName":null,"volumeStrategy":"skip","portBindings":null,"bindMountRemaps":[]})"},
      {"{" + b + R"("skip","bindMountRemaps":null})", "invalid type: null, expected a sequence"},
      {"{" + b + R"("skip","portBindings":[{"hostIp":null,"hostPort":1,"containerPort":2}],"bindMountRemaps":[]})",
       "invalid type: null, expected a string"},
      {"{" + b + R"("skip","portBindings":[{"hostPort":70000,"containerPort":2}],"bindMountRemaps":[]})",
       "invalid value: integer `70000`, expected u16"},
      {"{" + b + R"("skip","portBindings":[{"hostPort":true,"containerPort":2}],"bindMountRemaps":[]})",
       "invalid type: boolean `true`, expected u16"},
      {"{" + b + R"({"skip":null},"bindMountRemaps":[]})",
       R"({"archivePath":"/a","containerName":null,"volumeStrategy":"skip","portBindings":null,"bindMountRemaps":[]})"},
      {"{" + b + R"("skip","portBindings":[["0.0.0.0",8080,80]],"bindMountRemaps":[]})",
       R"({"archivePath":"/a","containerName":null,"volumeStrategy":"skip","portBindings":[{"hostIp":"0.0.0.0",)"
       R"("hostPort":8080,"containerPort":80,"protocol":"tcp"}],"bindMountRemaps":[]})"},
      {"{" + b + R"("skip","portBindings":[["",8080]],"bindMountRemaps":[]})",
       "invalid length 2, expected struct PortMapping with 4 elements"},
  });
  // When a key appears twice the last one wins, so outputPath ends as "/b" and not "/x". The
  // unknown key extra is ignored, and an array one element short of five is refused.
  check<BackupContainerParams>({
      {R"({"containerId":"c","outputPath":"/b","includeBindMountIndices":[],"overwriteOutput":false})",
       "missing field `pause`"},
      {R"({"containerId":"c","outputPath":"/x","outputPath":"/b","pause":false,"includeBindMountIndices":[0,2],)"
       R"("overwriteOutput":false,"extra":1})",
       R"({"containerId":"c","outputPath":"/b","pause":false,"includeBindMountIndices":[0,2],"overwriteOutput":false})"},
      {R"(["c","/b",true,[]])", "invalid length 4, expected struct BackupContainerParams with 5 elements"},
  });
}

// The tag may stand anywhere in the input but is written first: {"bytes":9,"type":"bytesWritten"}
// comes back with type in front.
TEST(BackupRecords, ProgressItemsCarryTheirTypeFirst) {
  check<ContainerBackupProgress>({
      {R"({"type":"stage","name":"volumes","current":2,"total":5})",
       R"({"type":"stage","name":"volumes","current":2,"total":5})"},
      {R"({"bytes":9,"type":"bytesWritten"})", R"({"type":"bytesWritten","bytes":9})"},
      {R"({"type":"backupCompleted","path":"/b","size":10})", R"({"type":"backupCompleted","path":"/b","size":10})"},
      {R"({"type":"restoreCompleted","containerId":"abc"})", R"({"type":"restoreCompleted","containerId":"abc"})"},
      // The snake-case key of older writers reads as the same member.
      {R"({"type":"restoreCompleted","container_id":"abc"})", R"({"type":"restoreCompleted","containerId":"abc"})"},
      {R"({"type":"restoreCompleted"})", "missing field `containerId`"},
      {R"({"type":"bytesWritten"})", "missing field `bytes`"},
  });
}

// Covers tunnel parameters as well as the items of both progress streams.
TEST(TunnelRecords, ReadTheParametersAndWriteTheProgressItems) {
  // A record without members accepts an object with unknown keys and writes back {}.
  check<TunnelInstallParams>({{R"({"any":1})", R"({})"}});
  // Here an absent hostIp becomes null, not "" as in a port mapping. Array elements are read in
  // order, so the first problem met decides the message: [8080] puts a number where hostIp belongs
  // and fails on its type, while [null] passes hostIp and then fails on length because hostPort
  // has no element.
  check<TunnelCreateParams>({
      {R"({"containerId":"c","targets":[{"hostPort":80},{"hostIp":"::","hostPort":81}],"installIfMissing":true})",
       R"({"containerId":"c","targets":[{"hostIp":null,"hostPort":80},{"hostIp":"::","hostPort":81}],"installIfMissing":true})"},
      {R"({"containerId":"c","targets":[{"hostPort":70000}],"installIfMissing":true})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"containerId":"c","targets":[]})", "missing field `installIfMissing`"},
      {R"({"installIfMissing":true})", "missing field `containerId`"},
      {R"({"containerId":"c","targets":null,"installIfMissing":true})", "invalid type: null, expected a sequence"},
      {R"({"containerId":"c","targets":[],"installIfMissing":false})",
       R"({"containerId":"c","targets":[],"installIfMissing":false})"},
      {R"(["c",[[null,8080]],true])", R"({"containerId":"c","targets":[{"hostIp":null,"hostPort":8080}],"installIfMissing":true})"},
      {R"(["c",[[8080]],true])", "invalid type: integer `8080`, expected a string"},
      {R"(["c",[[null]],true])", "invalid length 1, expected struct TunnelTargetSelector with 2 elements"},
      {R"(["c",[]])", "invalid length 2, expected struct TunnelCreateParams with 3 elements"},
  });
  // total and version may be absent and are then written as null; bytes has to be present. Steps
  // without data consist of the tag alone.
  check<TunnelInstallProgress>({
      {R"({"type":"resolvingRelease"})", R"({"type":"resolvingRelease"})"},
      {R"({"type":"downloading","bytes":5})", R"({"type":"downloading","bytes":5,"total":null})"},
      {R"({"type":"completed","binaryPath":"/bin/t","version":"1"})",
       R"({"type":"completed","binaryPath":"/bin/t","version":"1"})"},
      {R"({"type":"completed","binaryPath":"/bin/t"})", R"({"type":"completed","binaryPath":"/bin/t","version":null})"},
      {R"({"type":"downloading","bytes":5,"total":9})", R"({"type":"downloading","bytes":5,"total":9})"},
      {R"({"type":"extracting"})", R"({"type":"extracting"})"},
      {R"({"type":"downloading"})", "missing field `bytes`"},
  });
  // Filled by position, so a member added to or moved within TunnelInfo shifts these values. Host
  // port 8080 and container port 80 differ so that a swap would show in the text below.
  const TunnelInfo info{"t1", "LOCALHOST", "c", std::nullopt, "0.0.0.0", 8080, 80, "https://x", 42, "2026-01-01T00:00:00Z", true};
  // The exact text expected for info, shared by the write checks and the read case below so that
  // both directions are held to one form.
  const std::string info_text =
      R"({"id":"t1","hostId":"LOCALHOST","containerId":"c","containerName":null,"hostIp":"0.0.0.0","hostPort":8080,)"
      R"("containerPort":80,"url":"https://x","pid":42,"createdAt":"2026-01-01T00:00:00Z","managed":true})";
  // The tunnel is nested under its own key instead of having its members placed beside the tag, as
  // the starting item has them.
  EXPECT_EQ(json::to_text(TunnelCreateProgress::already_active(info)), R"({"type":"alreadyActive","tunnel":)" + info_text + "}");
  // The tag is installingCloudflared although the factory is called installing, so the wire name
  // cannot be derived from the C++ name.
  EXPECT_EQ(json::to_text(TunnelCreateProgress::installing()), R"({"type":"installingCloudflared"})");
  // Reading info_text back and writing it again must give the same text, including the null
  // containerName.
  check<TunnelCreateProgress>({
      {R"({"type":"active","tunnel":)" + info_text + "}", R"({"type":"active","tunnel":)" + info_text + "}"},
      {R"({"type":"starting","hostId":"h","hostIp":"","hostPort":1,"containerPort":2})",
       R"({"type":"starting","hostId":"h","hostIp":"","hostPort":1,"containerPort":2})"},
      {R"({"type":"completed","activeCount":3})", R"({"type":"completed","activeCount":3})"},
      {R"({"type":"resolvingTargets","count":2})", R"({"type":"resolvingTargets","count":2})"},
  });
}

}  // namespace
}  // namespace tidewharf::ipc
