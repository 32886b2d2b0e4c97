/*
 * Checks the JSON forms of the progress frames and parameters for Trivy, WSL setup and compose
 * pulls. Each table pairs input text with the text written back after reading, or with the exact
 * error message. Tagged frames read the fields that belong to their tag, and output comes out in a
 * fixed key order whatever order the input used. Absent optional values are written as explicit
 * nulls, so many outputs hold more keys than their inputs.
 */
#include <gtest/gtest.h>

#include "ipc_types/compose.hpp"
#include "ipc_types/read_cases.hpp"
#include "ipc_types/trivy.hpp"
#include "ipc_types/wsl.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

// Unknown keys such as extra are dropped, and the tag may follow the fields it governs. A missing
// total or version becomes null, but a completed frame without binaryPath fails. The details value
// is arbitrary JSON and passes through unchanged.
TEST(FrameRecords, TrivyInstallProgress) {
  check<TrivyInstallProgress>({
      {R"({"type":"resolvingRelease","extra":1})", R"({"type":"resolvingRelease"})"},
      {R"({"bytes":5,"type":"downloading"})", R"({"type":"downloading","bytes":5,"total":null})"},
      {R"({"type":"downloading","bytes":5,"total":9})", R"({"type":"downloading","bytes":5,"total":9})"},
      {R"({"type":"downloading","bytes":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"type":"completed","binaryPath":"/x/trivy"})",
       R"({"type":"completed","binaryPath":"/x/trivy","version":null})"},
      {R"({"type":"completed"})", "missing field `binaryPath`"},
      {R"({"type":"error","code":"E","message":"m","details":{"a":[1]}})",
       R"({"type":"error","code":"E","message":"m","details":{"a":[1]}})"},
      {R"({"type":"error","code":"E","message":"m"})", R"({"type":"error","code":"E","message":"m","details":null})"},
      {R"({"type":"Downloading"})",
       "unknown variant `Downloading`, expected one of `resolvingRelease`, `downloadingChecksum`, `downloading`, "
       "`verifying`, `extracting`, `installing`, `completed`, `error`"},
  });
}

TEST(FrameRecords, TrivyScanFrameAndParams) {
  // Stage names are written with underscores, unlike the camel-case tags elsewhere, so
  // downloadingDb is refused. A report that is null is a valid value, yet leaving the key out is
  // an error.
  check<TrivyScanFrame>({
      {R"({"kind":"progress","stage":"downloading_db","message":"db"})",
       R"({"kind":"progress","stage":"downloading_db","message":"db"})"},
      {R"({"kind":"progress","stage":"downloadingDb","message":"db"})",
       "unknown variant `downloadingDb`, expected one of `initializing_db`, `downloading_db`, `detecting_target`, "
       "`analyzing`, `reporting`, `other`"},
      {R"({"kind":"result","report":null})", R"({"kind":"result","report":null})"},
      {R"({"kind":"result"})", "missing field `report`"},
  });
  // The image is required; a missing dbRepository is written as null.
  check<TrivyScanParams>({
      {R"({"image":"alpine"})", R"({"image":"alpine","dbRepository":null})"},
      {R"({"dbRepository":"r"})", "missing field `image`"},
  });
  // An empty object is a complete request here, because version is the sole key and is optional.
  check<TrivyInstallParams>({{"{}", R"({"version":null})"}, {R"({"version":"0.50.1"})", R"({"version":"0.50.1"})"}});
}

TEST(FrameRecords, WslSetupProgress) {
  // The phase has its own set of names, so installingPackages is valid as a tag but not as a
  // phase. In the completed case port arrives last and is written before healthy, and the absent
  // dockerVersion appears as null. Errors inside the nested status surface with the name of the
  // inner field.
  check<WslSetupProgress>({
      {R"({"type":"detecting"})", R"({"type":"detecting"})"},
      {R"({"line":"ok","phase":"installingSocat","type":"installingPackages"})",
       R"({"type":"installingPackages","phase":"installingSocat","line":"ok"})"},
      {R"({"type":"installingPackages","phase":"installingPackages","line":"x"})",
       "unknown variant `installingPackages`, expected one of `installingDocker`, `installingSocat`, "
       "`installingCompose`, `configuringDaemon`"},
      {R"({"type":"completed","status":{"wslInstalled":true,"vmPlatformEnabled":true,"distroExists":true,)"
       R"("distroRunning":true,"dockerdRunning":true,"socatRunning":false,"healthy":false,"daemonState":"degraded",)"
       R"("healthReason":"vmStopped","port":2375}})",
       R"({"type":"completed","status":{"wslInstalled":true,"vmPlatformEnabled":true,"distroExists":true,)"
       R"("distroRunning":true,"dockerdRunning":true,"socatRunning":false,"dockerVersion":null,"port":2375,)"
       R"("healthy":false,"healthReason":"vmStopped","daemonState":"degraded"}})"},
      {R"({"type":"completed","status":{"wslInstalled":true}})", "missing field `vmPlatformEnabled`"},
  });
  // The config is text that happens to contain JSON: it is written back as the string "{}" and not
  // as an object.
  check<WslApplyDaemonConfigParams>({{R"({"config":"{}"})", R"({"config":"{}"})"}, {"{}", "missing field `config`"}});
}

TEST(FrameRecords, ComposePullProgress) {
  // A missing service is written as null, but the stream has to be present as a name, and null is
  // refused for it.
  check<ComposePullProgress>({
      {R"({"line":"pulled","stream":"stderr"})", R"({"line":"pulled","stream":"stderr","service":null})"},
      {R"({"line":"x","stream":null})", "invalid type: null, expected string or map"},
      {R"({"line":"x","stream":"stdout","service":"web"})", R"({"line":"x","stream":"stdout","service":"web"})"},
  });
}

}  // namespace
}  // namespace tidewharf::ipc
