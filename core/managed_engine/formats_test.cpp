/*
 * Checks the readers on sample tool output, good and bad. The first test runs tables of version
 * texts through the parser and the floor comparison; the second feeds the JSON readers whole,
 * broken and wrongly shaped text and expects none or an empty list instead of an exception.
 */
#include "core/managed_engine/formats.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::managed_engine {
namespace {

TEST(MachineToolFormats, VersionsAndFloors) {
  const std::pair<std::string, std::optional<std::string>> versions[] = {
      {"podman version 5.2.1\n", "5.2.1"},
      {"colima version v0.8.1\ngit commit: 2f4f2c1ab9\n", "0.8.1"},
      {"colima version vv0.10.0-rc1", "0.10.0-rc1"},
      {"version 5", std::nullopt},
      {"v 5.0 ", "5.0"},
      {"x1.2 1.3", "1.3"},
      {"", std::nullopt},
  };
  for (const auto& [output, version] : versions) EXPECT_EQ(parse_cli_version(output), version) << output;

  // Missing places count as 0, so "1" is 1.0.0 and clears 0.8.1. The overlong middle number also
  // reads 0, giving 4.0.0, below 5.0.0. In "5.2.1-rc1" the fourth run is ignored.
  const std::tuple<std::string, VersionFloor, bool> floors[] = {
      {"0.8.0", kColimaVersionFloor, true},    {"0.8.1", kColimaVersionFloor, false},
      {"0.10.0", kColimaVersionFloor, false},  {"1", kColimaVersionFloor, false},
      {"4.9.3", kPodmanVersionFloor, true},    {"5.0.0-dev", kPodmanVersionFloor, false},
      {"4.3.1", kPodmanVersionFloor, true},    {"dev", kPodmanVersionFloor, false},
      {"", kPodmanVersionFloor, false},        {"4.99999999999999999999.0", kPodmanVersionFloor, true},
      {"5.2.1-rc1", {5, 2, 2}, true},          {"v4", kPodmanVersionFloor, true},
  };
  for (const auto& [version, floor, below] : floors) {
    EXPECT_EQ(version_below_floor(version, floor), below) << version;
  }
}

TEST(MachineToolFormats, ReadersFallBackQuietly) {
  EXPECT_EQ(parse_colima_status("  {\"docker_socket\":\"unix:///u/d.sock\",\"cpu\":2}\n"),
            (ColimaStatus{"unix:///u/d.sock", 2, std::nullopt, std::nullopt}));
  EXPECT_EQ(parse_colima_status("colima is not running"), std::nullopt);
  // A second object after the first makes the whole text unreadable; the first is not returned
  // alone.
  EXPECT_EQ(parse_colima_status(R"({"cpu":1} {"cpu":2})"), std::nullopt);

  const auto machines = parse_podman_machines(
      R"( [{"Name":"a","State":"stopped"},{"Name":"podman-machine-default","State":"running",)"
      R"("Resources":{"CPUs":4,"Memory":2048,"DiskSize":100}}] )");
  ASSERT_EQ(machines.size(), 2u);
  // The sizes stay as printed here; the Podman probe converts them to bytes.
  EXPECT_EQ(machines[1].resources, (PodmanMachineResources{4, 2048u, 100u}));
  EXPECT_TRUE(parse_podman_machines("Error: podman-machine-default: VM does not exist").empty());
  EXPECT_TRUE(parse_podman_machines(R"({"Name":"a"})").empty());
  // One bad element spoils the whole array.
  EXPECT_TRUE(parse_podman_machines(R"([{"Name":"a"},{"Name":1}])").empty());
  // An entry without a name still reads, unlike one whose name has the wrong type.
  EXPECT_EQ(parse_podman_machine_list("[{\"Name\":\"x\"},{}]\n").size(), 2u);
  EXPECT_TRUE(parse_podman_machine_list("[]").empty());
}

}  // namespace
}  // namespace tidewharf::core::managed_engine
