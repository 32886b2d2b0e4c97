/*
 * Covers, without an engine, the registry's generations and host limit, the CPU baseline kept for
 * Podman, and how a runtime is told from a version answer and an endpoint. The baseline test feeds
 * three rounds of samples into one HostStatsEntry, and each round depends on what the one before
 * left there. Its samples set only a CPU total and times, so the expected percentages can be
 * worked out by hand.
 */
#include "core/container/all_stats.hpp"

#include <gtest/gtest.h>

#include "core/container/engine_runtime.hpp"

namespace tidewharf::core::container {
namespace {

using host_resolver::EngineKind;
using host_resolver::RuntimeKind;

TEST(HostStatsRegistry, GenerationsRefuseStaleStoresAndTheOldestHostIsDropped) {
  HostStatsRegistry registry;
  const auto first = registry.update("a");
  // Asking again for a known host keeps its generation; the reset below makes it stale.
  EXPECT_EQ(registry.update("a"), first);
  EXPECT_FALSE(registry.mem_total("a", EngineKind::Docker).has_value());
  EXPECT_TRUE(registry.store_mem_total("a", EngineKind::Docker, 0, first));  // 0 is a value too
  EXPECT_EQ(registry.mem_total("a", EngineKind::Docker), 0u);
  registry.reset("a");
  EXPECT_FALSE(registry.mem_total("a", EngineKind::Docker).has_value());
  EXPECT_FALSE(registry.store_mem_total("a", EngineKind::Docker, 5, first));  // begun before the reset
  EXPECT_FALSE(registry.store_mem_total("unknown", EngineKind::Docker, 5, first));

  // Together with "a" this offers 71 hosts, enough to fill the registry to its limit.
  for (int i = 0; i < 70; ++i) registry.update("host-" + std::to_string(i));
  EXPECT_EQ(registry.size(), HostStatsRegistry::kMaxHosts);
  EXPECT_FALSE(registry.mem_total("host-0", EngineKind::Docker).has_value());
  EXPECT_EQ(registry.size(), HostStatsRegistry::kMaxHosts);  // a lookup never creates
}

// The preread is a date that no reading uses, so a test can see that the baseline replaced it.
ContainerSample sample(const std::string& id, std::uint64_t total, std::string read) {
  ContainerSample s{id, id, {}};
  s.sample.cpu_stats.cpu_usage.total_usage = total;
  s.sample.read = std::move(read);
  s.sample.preread = "0001-01-01T00:00:00Z";
  return s;
}

TEST(PodmanCpuBaseline, UsesThePreviousSampleUnlessTheCounterWentDown) {
  HostStatsEntry entry;
  std::vector<ContainerSample> first = {sample("a", 100, "2024-01-01T00:00:00Z"), sample("b", 500, "2024-01-01T00:00:00Z")};
  apply_podman_cpu_baseline(entry, first);
  EXPECT_EQ(cpu_percent_from_stats(first[0].sample), 0);  // no baseline yet: its own sample

  // Container a goes from 100 to 600, a difference of 500. Container b falls from 500 to 200,
  // which counts as a restart.
  std::vector<ContainerSample> second = {sample("a", 600, "2024-01-01T00:00:01Z"), sample("b", 200, "2024-01-01T00:00:01Z")};
  apply_podman_cpu_baseline(entry, second);
  EXPECT_EQ(second[0].sample.preread, "2024-01-01T00:00:00Z");
  EXPECT_EQ(second[0].sample.precpu_stats.cpu_usage.total_usage, 100u);
  // The reads are one second apart, or 1e9 ns, and 500 ns of CPU time over that is 0.00005
  // percent.
  EXPECT_DOUBLE_EQ(cpu_percent_from_stats(second[0].sample), 500.0 / 1e9 * 100);
  EXPECT_EQ(cpu_percent_from_stats(second[1].sample), 0);  // restarted: counter went down

  // The 200 that b had after its restart was remembered all the same and is the baseline now.
  std::vector<ContainerSample> third = {sample("b", 300, "2024-01-01T00:00:02Z")};
  apply_podman_cpu_baseline(entry, third);
  EXPECT_EQ(entry.previous_cpu.count("a"), 0u);  // not sampled: forgotten
  EXPECT_EQ(third[0].sample.precpu_stats.cpu_usage.total_usage, 200u);
}

TEST(EngineRuntime, VersionAnswerFirstThenEndpoint) {
  struct Case {
    nlohmann::json version;
    std::string endpoint;
    RuntimeKind want;
  };
  // An empty version answer leaves the decision to the endpoint. A Podman answer wins over a
  // docker.sock path, and an address that gives no hint is Compatible.
  const Case cases[] = {
      {{{"Platform", {{"Name", "Podman Engine"}}}}, "/var/run/docker.sock", RuntimeKind::Podman},
      {{{"Platform", {{"Name", "Docker Engine - Community"}}}}, "", RuntimeKind::Docker},
      {{{"Components", {{{"Name", "Engine"}, {"Version", "20.10"}}}}}, "", RuntimeKind::Docker},
      {{{"Components", {{{"Name", "x"}, {"Details", {{"Flavour", "podman"}}}}}}}, "", RuntimeKind::Podman},
      {nlohmann::json::object(), "apple-container", RuntimeKind::Apple},
      {nlohmann::json::object(), "/run/user/1000/podman/podman.sock", RuntimeKind::Podman},
      {nlohmann::json::object(), "/var/run/docker.sock", RuntimeKind::Docker},
      {nlohmann::json::object(), "tcp://10.0.0.2:2375", RuntimeKind::Compatible},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_engine_runtime(c.version, c.endpoint), c.want) << c.version.dump() << c.endpoint;

  EXPECT_EQ(engine_endpoint_text(host_resolver::DockerClient::local("l")), "/var/run/docker.sock");
  EXPECT_EQ(engine_endpoint_text(host_resolver::DockerClient::local("l", "/tmp/e.sock")), "/tmp/e.sock");
  EXPECT_EQ(engine_endpoint_text(host_resolver::DockerClient::tcp("t", "tcp://h:2375")), "tcp://h:2375");
}

}  // namespace
}  // namespace tidewharf::core::container
