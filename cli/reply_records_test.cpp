/*
 * Checks how JSON replies become typed records, and the exact error text when they do not. Good
 * replies go through read_reply_record and have a few members compared; bad ones go through
 * failure, which returns the message of the CliError thrown. The cases cover objects read by
 * member name, arrays read by position, and mixtures of both. Since whole messages are compared, a
 * change of wording in the reader breaks these tests.
 */
#include "cli/reply_records.hpp"

#include <gtest/gtest.h>

namespace tidewharf::cli {
namespace {

using nlohmann::json;

// The object is left open on purpose: status_with appends further members and the closing brace.
// It is not valid JSON by itself.
constexpr const char* kStatus =
    R"({"wslInstalled":true,"vmPlatformEnabled":true,"distroExists":true,"distroRunning":true,
        "dockerdRunning":true,"socatRunning":false,"healthy":true,"daemonState":"running")";

// The added text must start with a comma. When it repeats a member, the parser keeps the last
// value, so ,"healthy":null replaces the true in kStatus.
json status_with(const std::string& more) { return json::parse(std::string(kStatus) + more + "}"); }

// Returns the message of a read that is expected to fail, after checking the error's kind. If the
// read succeeds, the test is marked as failed and the empty string returned matches none of the
// expected messages.
template <class T>
std::string failure(const json& value) {
  try {
    read_reply_record<T>(value);
  } catch (const CliError& e) {
    EXPECT_EQ(e.kind(), CliError::Kind::JsonError);
    return e.message();
  }
  ADD_FAILURE() << "read " << value;
  return {};
}

TEST(ReplyRecords, EngineStatusMembers) {
  const auto plain = read_reply_record<WslEngineStatus>(status_with(""));
  EXPECT_FALSE(plain.port.has_value());
  EXPECT_EQ(plain.daemon_state, WslDaemonState::Running);
  // For an optional member, null reads the same as leaving it out.
  EXPECT_FALSE(read_reply_record<WslEngineStatus>(status_with(R"(,"port":null,"healthReason":null)")).port);
  // 65535 is the largest port a u16 holds. "Healthy" differs from "healthy" by case, so it is an
  // unknown member and is ignored, although 1 would not pass as a boolean.
  EXPECT_EQ(read_reply_record<WslEngineStatus>(status_with(R"(,"port":65535,"Healthy":1)")).port, 65535);
  // An enum value may also be written as an object whose single key is the variant and whose value
  // is null.
  EXPECT_EQ(read_reply_record<WslEngineStatus>(status_with(R"(,"daemonState":{"idle":null})")).daemon_state,
            WslDaemonState::Idle);

  // Each pair is the text added to kStatus and the message expected for it. The port cases
  // separate range from type: 65536 is one too large and -1 too small, while 2375.0 is refused as
  // floating point despite its whole value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(,"port":65536)", "invalid value: integer `65536`, expected u16"},
      {R"(,"port":-1)", "invalid value: integer `-1`, expected u16"},
      {R"(,"port":2375.0)", "invalid type: floating point `2375.0`, expected u16"},
      {R"(,"port":"2375")", "invalid type: string \"2375\", expected u16"},
      {R"(,"healthy":null)", "invalid type: null, expected a boolean"},
      {R"(,"daemonState":"Running")",
       "unknown variant `Running`, expected one of `idle`, `starting`, `running`, `degraded`, `stopping`"},
      {R"(,"daemonState":{"running":1})", "invalid type: integer `1`, expected unit"},
      {R"(,"daemonState":{})", "invalid value: map, expected map with a single key"},
      {R"(,"daemonState":3)", "invalid type: integer `3`, expected string or map"},
      {R"(,"healthReason":"Timeout")",
       "unknown variant `Timeout`, expected one of `pingFailed`, `dockerInfoFailed`, `processMissing`, `timeout`, "
       "`vmStopped`"},
  };
  for (const auto& [more, message] : cases) EXPECT_EQ(failure<WslEngineStatus>(status_with(more)), message) << more;

  // With two required members gone, the message names only healthy, which also precedes
  // daemonState in the positional form.
  auto without = json::parse(std::string(kStatus) + "}");
  without.erase("healthy");
  without.erase("daemonState");
  EXPECT_EQ(failure<WslEngineStatus>(without), "missing field `healthy`");
  EXPECT_EQ(failure<WslEngineStatus>(json()), "invalid type: null, expected struct WslEngineStatus");
  EXPECT_EQ(failure<WslEngineStatus>(json("x")), "invalid type: string \"x\", expected struct WslEngineStatus");
}

TEST(ReplyRecords, PositionalForm) {
  // Eleven values in member order, with null for the optional ones; the eighth is the port and the
  // last the daemon state.
  const auto status = json::parse(R"([true,true,true,true,true,false,null,null,true,null,"idle"])");
  EXPECT_FALSE(read_reply_record<WslEngineStatus>(status).port.has_value());
  auto short_status = status;
  // Dropping the last value leaves 10. An array must have its full length, and the error gives the
  // length found.
  short_status.erase(short_status.size() - 1);
  EXPECT_EQ(failure<WslEngineStatus>(short_status), "invalid length 10, expected struct WslEngineStatus with 11 elements");

  const auto line = read_reply_record<LogLine>(json::parse(R"(["stdout",null,"hi"])"));
  EXPECT_FALSE(line.timestamp.has_value());
  EXPECT_EQ(line.line, "hi");
  EXPECT_EQ(failure<LogLine>(json::parse(R"(["stdout",null])")),
            "invalid length 2, expected struct LogLine with 3 elements");
  // Too many elements is an error as well, with a different message from too few.
  EXPECT_EQ(failure<LogLine>(json::parse(R"(["stdout",null,"hi",4])")),
            "invalid length 4, expected fewer elements in array");

  // The two shapes mix at every level.
  const auto preview = read_reply_record<BackupTargetsPreview>(json::parse(
      R"([[["data","ok",5]],[{"index":1,"hostPath":"/h","containerPath":"/c","readOnly":false,"kind":"directory",
          "included":true,"sizeBytes":0,"status":"ok"}]])"));
  // Stops the test here if the list has the wrong size, as the next line indexes into it.
  ASSERT_EQ(preview.volumes.size(), 1u);
  EXPECT_EQ(preview.volumes[0].size_bytes, 5u);
  EXPECT_EQ(preview.bind_mounts[0].kind, BindMountKind::Directory);
  // An error inside a nested record names that inner record, not the response around it.
  EXPECT_EQ(failure<WslApplyDaemonConfigResponse>(json::parse(R"({"outcome":"applied","status":null})")),
            "invalid type: null, expected struct WslEngineStatus");
  // Here the outer record is an object and its status an array, whose tenth value is the health
  // reason.
  EXPECT_EQ(read_reply_record<WslApplyDaemonConfigResponse>(
                json::parse(R"({"outcome":"rolledBack","status":[true,true,true,true,true,false,"24",2375,false,)"
                            R"("timeout","degraded"]})"))
                .status.health_reason,
            WslHealthReason::Timeout);
}

TEST(ReplyRecords, OtherRecordsAndLists) {
  EXPECT_TRUE(read_reply_record<WslDaemonConfigResponse>(json::parse(R"({"config":null,"corrupt":false})"))
                  .config.is_null());
  // The member config may be null, as above, but may not be left out.
  EXPECT_EQ(failure<WslDaemonConfigResponse>(json::parse(R"({"corrupt":false})")), "missing field `config`");
  EXPECT_EQ(failure<WslDaemonConfigResponse>(json::parse(R"({"config":1,"corrupt":"true"})")),
            "invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(failure<WslResourceUsage>(json::parse(R"({"memoryTotalMb":1,"memoryUsedMb":1,"diskTotal":"1",)"
                                                  R"("diskUsed":"1","diskUsagePercent":"1","processes":null})")),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(failure<WslProcess>(json::parse(R"({"name":"x","pid":42,"memoryKb":"1"})")),
            "invalid type: integer `42`, expected a string");
  // 4294967296 is 2^32, one past the largest u32. The other members are missing too, but the bad
  // value is reported first.
  EXPECT_EQ(failure<BindMountBackupInfo>(json::parse(R"({"index":4294967296})")),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(failure<BindMountBackupInfo>(json::parse(R"({"kind":"Directory"})")),
            "unknown variant `Directory`, expected one of `directory`, `file`, `other`");

  const auto target = read_reply_record<TunnelTarget>(json::parse(
      R"({"hostId":"h","containerId":"c","hostIp":"127.0.0.1","hostPort":8080,"containerPort":80,
          "protocol":"tcp","eligible":true,"ineligibleReason":null,"status":"x"})"));
  EXPECT_FALSE(target.container_name.has_value());
  // Members are met in sorted order: containerPort fails before hostPort.
  EXPECT_EQ(failure<TunnelTarget>(json::parse(R"({"hostPort":"a","containerPort":"b"})")),
            "invalid type: string \"b\", expected u16");

  const auto tunnel = json::parse(R"({"id":"t","hostId":"h","containerId":"c","hostIp":"127.0.0.1","hostPort":1,
      "containerPort":2,"url":"u","pid":null,"createdAt":"now","managed":true})");
  EXPECT_EQ(read_reply_record<std::vector<TunnelInfo>>(json::array({tunnel, tunnel})).size(), 2u);
  EXPECT_TRUE(read_reply_record<std::vector<TunnelInfo>>(json::array()).empty());
  // One bad element fails the whole list, and the message does not say which one it was.
  EXPECT_EQ(failure<std::vector<TunnelInfo>>(json::array({tunnel, json("x")})),
            "invalid type: string \"x\", expected struct TunnelInfo");
  // The timestamp is absent too, but it is optional, so the error is about stream.
  EXPECT_EQ(failure<LogLine>(json::parse(R"({"line":"x"})")), "missing field `stream`");
}

}  // namespace
}  // namespace tidewharf::cli
