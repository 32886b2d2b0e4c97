/*
 * Pins the exact JSON of status, host, fleet and tunnel records. Values built in C++ are written
 * either directly as text, which keeps the declared field order, or through an intermediate value,
 * which sorts the keys. Enumerations and some records are also read from text, including input
 * that has to be refused. A small local record serves as the type argument of a snapshot template
 * and needs its own field table for that.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ipc_types/cached_snapshot.hpp"
#include "ipc_types/container_stats.hpp"
#include "ipc_types/create_reserve.hpp"
#include "ipc_types/fleet.hpp"
#include "ipc_types/host.hpp"
#include "ipc_types/managed_binary.hpp"
#include "ipc_types/read_cases.hpp"
#include "ipc_types/tunnel.hpp"
#include "json/writer.hpp"

namespace tidewharf::ipc {
namespace {

// A stand-in for the fleet module's snapshot record.
struct Snapshot {
  std::string host_id;
};

}  // namespace
}  // namespace tidewharf::ipc

namespace tidewharf::json {
// A specialisation has to sit in the namespace of its primary template or one enclosing it, so the
// test's namespaces are closed and reopened around it. It also has to come before the first use
// that would instantiate it.
template <>
inline constexpr auto record<ipc::Snapshot> = record_def<ipc::Snapshot>("Snapshot", field("hostId", &ipc::Snapshot::host_id));
}  // namespace tidewharf::json

namespace tidewharf::ipc {
namespace {

using testing::check;

// As an RPC reply carries it: keys sorted.
template <class T>
std::string as_reply(const T& value) {
  return json::write(json::to_value(value));
}

TEST(HostEnumerations, WireNamesBothWays) {
  const std::pair<HostConnectionType, std::string> connections[] = {{HostConnectionType::Ssh, "ssh"},
                                                                    {HostConnectionType::Tcp, "tcp"}};
  for (const auto& [value, name] : connections) {
    EXPECT_EQ(json::to_text(value), "\"" + name + "\"");
    EXPECT_EQ(json::enum_from_name<HostConnectionType>(name), value);
  }
  const std::pair<HostAuthType, std::string> auths[] = {{HostAuthType::Password, "password"}, {HostAuthType::Key, "key"}};
  for (const auto& [value, name] : auths) {
    EXPECT_EQ(json::to_text(value), "\"" + name + "\"");
    EXPECT_EQ(json::enum_from_name<HostAuthType>(name), value);
  }
  // A value is read from its name or from a map with that name as the single key and null as its
  // value. {"tcp":{}} fails on the value, an empty or two-key map on the number of keys. The map
  // form is written back as the plain string.
  check<HostConnectionType>({
      {R"({"tcp":null})", R"("tcp")"},
      {R"({"tcp":{}})", "invalid type: map, expected unit"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"ssh":null,"tcp":null})", "invalid value: map, expected map with a single key"},
      {R"(["ssh"])", "invalid type: sequence, expected string or map"},
      {R"(22)", "invalid type: integer `22`, expected string or map"},
      {R"(false)", "invalid type: boolean `false`, expected string or map"},
      {R"("SSH")", "unknown variant `SSH`, expected one of `ssh`, `tcp`"},
  });
  // The optional accepts null and writes it back as null, but an unknown name is still an error
  // and does not read as none.
  check<std::optional<HostAuthType>>({
      {"null", "null"},
      {R"("agent")", "unknown variant `agent`, expected one of `password`, `key`"},
  });
}

TEST(FleetSwitch, WritesHostIdThenObserved) {
  EXPECT_EQ(json::to_text(FleetSetHostObservedParams{"h1", false}), R"({"hostId":"h1","observed":false})");
  // A list fills the fields in the order the writer uses. observed has no default, so leaving it
  // out is an error and does not mean false.
  check<FleetSetHostObservedParams>({
      {R"(["h1",true])", R"({"hostId":"h1","observed":true})"},
      {R"({"hostId":"h1"})", "missing field `observed`"},
      {R"(["h1",true,1])", "invalid length 3, expected fewer elements in array"},
  });
}

TEST(StatusRecords, ManagedBinaryStatusWritesEveryKey) {
  const ManagedBinaryStatus missing{};
  EXPECT_EQ(json::to_text(missing),
            R"({"installed":false,"currentVersion":null,"latestVersion":null,"hasUpdate":false,"installPath":null})");
  EXPECT_EQ(as_reply(ManagedBinaryStatus{true, "0.50.1", std::nullopt, false, "/opt/t"}),
            R"({"currentVersion":"0.50.1","hasUpdate":false,"installPath":"/opt/t","installed":true,"latestVersion":null})");
}

TEST(StatusRecords, StatisticsKeepTableOrderAsTextAndSortAsReply) {
  AllContainersStats stats;
  // JSON has no NaN or infinity, so both come out as null, here and in the sorted form below.
  stats.containers.push_back({"c1", "web", std::numeric_limits<double>::quiet_NaN(), 10, 20, 50.0, 1, 2, 3, 4});
  // Totals are plain fields and not sums over the list: the container has network_rx 1, yet
  // total_network_rx is written as 0.
  stats.total_cpu_percent = 1.5;
  stats.total_memory_usage = 10;
  EXPECT_EQ(json::to_text(stats),
            R"({"containers":[{"id":"c1","name":"web","cpu_percent":null,"memory_usage":10,"memory_limit":20,)"
            R"("memory_percent":50.0,"network_rx":1,"network_tx":2,"block_read":3,"block_write":4}],)"
            R"("total_cpu_percent":1.5,"total_memory_usage":10,"total_memory_limit":0,"total_network_rx":0,)"
            R"("total_network_tx":0,"total_block_read":0,"total_block_write":0})");
  stats.containers[0].cpu_percent = std::numeric_limits<double>::infinity();
  EXPECT_EQ(as_reply(stats),
            R"({"containers":[{"block_read":3,"block_write":4,"cpu_percent":null,"id":"c1","memory_limit":20,)"
            R"("memory_percent":50.0,"memory_usage":10,"name":"web","network_rx":1,"network_tx":2}],)"
            R"("total_block_read":0,"total_block_write":0,"total_cpu_percent":1.5,"total_memory_limit":0,)"
            R"("total_memory_usage":10,"total_network_rx":0,"total_network_tx":0})");
}

TEST(StatusRecords, TunnelRecordsAndEvents) {
  const std::vector<TunnelListEntry> list{{"c", 80, "0.0.0.0", 8080, "https://x.example"}};
  EXPECT_EQ(json::to_text(list),
            R"([{"containerId":"c","containerPort":80,"hostIp":"0.0.0.0","hostPort":8080,"url":"https://x.example"}])");
  const TunnelEventPort port{"0.0.0.0", 8080, 80};
  // The tag stands beside the other keys, not around them. Starting and closed carry the same port
  // fields, so only type tells them apart, and reading the text back checks that the tag picks the
  // right event. Unlike the list entry above, these keys use underscores.
  const std::pair<TunnelPortEvent, std::string> events[] = {
      {TunnelPortEvent::starting(port), R"({"type":"starting","host_ip":"0.0.0.0","host_port":8080,"container_port":80})"},
      {TunnelPortEvent::active({"0.0.0.0", 8080, 80, "https://u"}),
       R"({"type":"active","host_ip":"0.0.0.0","host_port":8080,"container_port":80,"url":"https://u"})"},
      {TunnelPortEvent::error({"0.0.0.0", 8080, 80, "boom"}),
       R"({"type":"error","host_ip":"0.0.0.0","host_port":8080,"container_port":80,"message":"boom"})"},
      {TunnelPortEvent::closed(port), R"({"type":"closed","host_ip":"0.0.0.0","host_port":8080,"container_port":80})"},
  };
  for (const auto& [event, text] : events) {
    EXPECT_EQ(json::to_text(event), text);
    EXPECT_EQ(json::read_value<TunnelPortEvent>(json::parse(text)), event) << text;
  }
  // A total without a value is written as null; the key is not dropped.
  EXPECT_EQ(json::to_text(CloudflaredInstallProgress{"downloading", 1024, std::nullopt}),
            R"({"stage":"downloading","bytesDownloaded":1024,"totalBytes":null})");
  EXPECT_EQ(json::to_text(CloudflaredInstallProgress{"done", 5, 5}), R"({"stage":"done","bytesDownloaded":5,"totalBytes":5})");
}

TEST(StatusRecords, ReservationOutcomeAndCachedSnapshots) {
  EXPECT_EQ(json::to_text(CreateReserveAckOutcome::acked()), R"({"kind":"acked"})");
  EXPECT_EQ(json::to_text(CreateReserveAckOutcome::expired()), R"({"kind":"expired"})");
  // The innermost braces build the Snapshot and the next ones the cached entry around it, so each
  // host ends up under a snapshot key.
  const std::vector<CachedHostSnapshot<Snapshot>> cached{{{"h1"}}, {{"h2"}}};
  EXPECT_EQ(json::to_text(cached), R"([{"snapshot":{"hostId":"h1"}},{"snapshot":{"hostId":"h2"}}])");
}

}  // namespace
}  // namespace tidewharf::ipc
