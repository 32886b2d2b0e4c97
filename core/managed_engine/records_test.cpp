/*
 * Pins the JSON text of the managed engine records: the status, the engine and state names, and
 * the records read from the output of colima and podman. Expected texts are compared whole, so a
 * renamed, reordered or dropped key fails just as a wrong value does. The record reading cases go
 * through read_back, which parses a text and writes the result again, so accepted and refused
 * inputs share one table of input and expected text.
 */
#include "core/managed_engine/records.hpp"

#include <gtest/gtest.h>

#include "json/record_error.hpp"

namespace tidewharf::core::managed_engine {
namespace {

// Turns a json::ReadError into its message, so a refused input is compared like any other result.
// Other exceptions pass through and fail the test. The record type must be named by the caller,
// since the argument does not tell it.
template <class T>
std::string read_back(std::string_view text) {
  try {
    return json::to_text(json::read_text<T>(text));
  } catch (const json::ReadError& e) {
    return e.what();
  }
}

TEST(ManagedEngineRecords, StatusIsWrittenWithEveryKey) {
  ManagedEngineStatus bare;
  bare.engine = ManagedEngine::PodmanMachine;
  bare.socket_path = "/home/u/.local/share/containers/podman/machine/podman.sock";
  EXPECT_EQ(json::to_text(bare),
            R"({"engine":"podman-machine","state":"idle","cliInstalled":false,"cliVersion":null,)"
            R"("belowVersionFloor":false,"vmExists":false,"otherProfilesExist":false,"cpus":null,"memoryBytes":null,)"
            R"("diskBytes":null,"socketPath":"/home/u/.local/share/containers/podman/machine/podman.sock",)"
            R"("pendingResources":null,"lastError":null})");

  // Filled by position, so the values must follow the declaration order of the members. 8589934592
  // and 107374182400 are 8 GiB and 100 GiB in bytes, the sizes VmResources holds as 8 and 100.
  ManagedEngineStatus full{ManagedEngine::Colima, ManagedEngineState::Degraded, true, "0.8.1", false, true, true, 4,
                           8589934592u, 107374182400u, "/s.sock", VmResources{4, 8, 100}, ""};
  EXPECT_EQ(json::to_text(full),
            R"({"engine":"colima","state":"degraded","cliInstalled":true,"cliVersion":"0.8.1",)"
            R"("belowVersionFloor":false,"vmExists":true,"otherProfilesExist":true,"cpus":4,)"
            R"("memoryBytes":8589934592,"diskBytes":107374182400,"socketPath":"/s.sock",)"
            R"("pendingResources":{"cpus":4,"memoryGib":8,"diskGib":100},"lastError":""})");

  // Equality covers every member; null and the empty text differ.
  ManagedEngineStatus copy = clone_managed_engine_status(full);
  EXPECT_EQ(copy, full);
  copy.last_error.reset();
  EXPECT_NE(copy, full);
  // A fresh clone brings last_error back, so the socket path is the one difference left to notice.
  copy = clone_managed_engine_status(full);
  copy.socket_path = "/other.sock";
  EXPECT_NE(copy, full);
}

TEST(ManagedEngineRecords, EnginesAndStatesOnTheWire) {
  EXPECT_EQ(read_back<ManagedEngine>(R"("colima")"), R"("colima")");
  EXPECT_EQ(read_back<ManagedEngine>(R"("podman-machine")"), R"("podman-machine")");
  // Matching is exact: a shortened name, another letter case, an unlisted engine and a number in
  // place of a text are all refused.
  for (const char* wrong : {R"("podman")", R"("Colima")", R"("wsl2")", "1"}) {
    EXPECT_THROW(json::read_text<ManagedEngine>(wrong), json::ReadError) << wrong;
  }
  const ManagedEngineState states[] = {ManagedEngineState::Idle, ManagedEngineState::Starting,
                                       ManagedEngineState::Running, ManagedEngineState::Degraded,
                                       ManagedEngineState::Stopping};
  std::string written;
  for (const auto state : states) written += json::to_text(state);
  EXPECT_EQ(written, R"("idle""starting""running""degraded""stopping")");
  EXPECT_EQ(json::to_text(DetectedCli{"podman", "/usr/bin/podman"}), R"({"tool":"podman","path":"/usr/bin/podman"})");
  EXPECT_EQ(json::to_text(MachineResourceUsage{1, 2, 3, 4}),
            R"({"memoryUsedBytes":1,"memoryTotalBytes":2,"diskUsedBytes":3,"diskTotalBytes":4})");
  EXPECT_EQ(engine_tool_name(ManagedEngine::PodmanMachine), "podman");
  EXPECT_EQ(engine_vm_name(ManagedEngine::Colima), "default");
}

TEST(ManagedEngineRecords, ToolRecordsReadOnlyTheirKeys) {
  // The columns in the messages count from 1 and point at the last character of the offending
  // token: in {"cpu":"2"} the closing quote of "2" is character 10, and in the duplicate case the
  // second key ends at character 14.
  const std::pair<std::string, std::string> colima[] = {
      {R"({"docker_socket":"unix:///u/.colima/default/docker.sock","cpu":2,"memory":2147483648,"disk":1,"arch":"x"})",
       R"({"docker_socket":"unix:///u/.colima/default/docker.sock","cpu":2,"memory":2147483648,"disk":1})"},
      {R"({"docker_socket":null,"cpu":null})", R"({"docker_socket":null,"cpu":null,"memory":null,"disk":null})"},
      {R"({"cpu":"2"})", R"(invalid type: string "2", expected u32 at line 1 column 10)"},
      {R"({"cpu":1,"cpu":2})", "duplicate field `cpu` at line 1 column 14"},
  };
  for (const auto& [text, expected] : colima) EXPECT_EQ(read_back<ColimaStatus>(text), expected) << text;

  // An absent Name or State reads as the empty text, while an absent Memory stays null. Unknown
  // keys are skipped at both levels, here Port outside and USBs inside Resources.
  const std::pair<std::string, std::string> podman[] = {
      {R"({"Name":"m","State":"running","Resources":{"CPUs":4,"Memory":2048,"DiskSize":100,"USBs":[]},"Port":1})",
       R"({"Name":"m","State":"running","Resources":{"CPUs":4,"Memory":2048,"DiskSize":100}})"},
      {R"({"Resources":{"CPUs":4,"DiskSize":100}})",
       R"({"Name":"","State":"","Resources":{"CPUs":4,"Memory":null,"DiskSize":100}})"},
      {R"({"Name":"m","Resources":null})", R"({"Name":"m","State":"","Resources":null})"},
      // A defaulted text refuses null; an optional record takes it as absent.
      {R"({"Name":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"Name":"a","Name":"b"})", "duplicate field `Name` at line 1 column 18"},
      {R"({"Resources":{"Memory":-1}})", "invalid value: integer `-1`, expected u64 at line 1 column 25"},
  };
  for (const auto& [text, expected] : podman) EXPECT_EQ(read_back<PodmanMachine>(text), expected) << text;
  EXPECT_EQ(read_back<PodmanMachineListEntry>(R"({"Name":"x","Running":true})"), R"({"Name":"x"})");
  EXPECT_EQ(read_back<PodmanMachineListEntry>(R"({})"), R"({"Name":""})");
}

}  // namespace
}  // namespace tidewharf::core::managed_engine
