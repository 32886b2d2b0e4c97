/*
 * Checks the reading and writing of enumerations and of the records for restore options and log
 * filters. Enumerations are tested both through the direct name functions and through check, which
 * compares the written text or the error message. These records use snake_case keys, unlike the
 * camelCase network ones, and some of their fields have defaults. The cases therefore concentrate
 * on spelling, number ranges and which members may be left out.
 */
#include <gtest/gtest.h>

#include "ipc_types/forward.hpp"
#include "ipc_types/host.hpp"
#include "ipc_types/log_filter.hpp"
#include "ipc_types/read_cases.hpp"
#include "ipc_types/restore_options.hpp"
#include "json/record_enum.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

TEST(Enumerations, RuntimePreferenceWireNames) {
  const std::pair<RuntimePreference, std::string> names[] = {
      {RuntimePreference::Auto, "auto"}, {RuntimePreference::Docker, "docker"}, {RuntimePreference::Podman, "podman"}};
  // Takes each value through both directions: to its name, back from the name, and to JSON text,
  // where the name gains quotes.
  for (const auto& [value, name] : names) {
    EXPECT_EQ(json::wire_name(value), name);
    EXPECT_EQ(json::enum_from_name<RuntimePreference>(name), value);
    EXPECT_EQ(json::to_text(value), "\"" + name + "\"");
  }
  const std::string list = "expected one of `auto`, `docker`, `podman`";
  // A variant may be given as a string or as an object with one key, whose value must be null as
  // there is no content: {"docker":null} reads as docker, {"docker":1} does not. Names are
  // case-sensitive, so "Podman" is unknown.
  check<RuntimePreference>({
      {R"("podman")", R"("podman")"},
      {R"({"docker":null})", R"("docker")"},
      {R"("Podman")", "unknown variant `Podman`, " + list},
      {R"("apple")", "unknown variant `apple`, " + list},
      {R"({"docker":1})", "invalid type: integer `1`, expected unit"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"(null)", "invalid type: null, expected string or map"},
      {R"(["auto"])", "invalid type: sequence, expected string or map"},
      {R"(true)", "invalid type: boolean `true`, expected string or map"},
  });
  // Only an absent member of a defaulting record becomes "auto".
  check<TcpForwardData>({
      {R"({"address":"a","runtimePreference":null})", "invalid type: null, expected string or map"},
  });
}

TEST(Enumerations, RestoreVolumeStrategyIsCapitalised) {
  using backup::VolumeConflictStrategy;
  const std::pair<VolumeConflictStrategy, std::string> names[] = {{VolumeConflictStrategy::Overwrite, "Overwrite"},
                                                                 {VolumeConflictStrategy::Skip, "Skip"},
                                                                 {VolumeConflictStrategy::Rename, "Rename"}};
  for (const auto& [value, name] : names) {
    EXPECT_EQ(json::wire_name(value), name);
    // The name is passed as a string value and not parsed as JSON text, so it needs no quotes.
    EXPECT_EQ(json::read_value<VolumeConflictStrategy>(name), value);
  }
  // These names begin with a capital, so the lowercase "rename" is refused.
  check<VolumeConflictStrategy>({
      {R"("rename")", "unknown variant `rename`, expected one of `Overwrite`, `Skip`, `Rename`"},
      {R"({"Skip":null})", R"("Skip")"},
  });
}

TEST(RestoreOptions, ReadsTheSnakeCaseRecords) {
  // An absent host_ip becomes empty and an absent protocol becomes "tcp", but a null protocol is
  // an error: the default covers only absence. Ports are 16-bit, so 70000 exceeds the limit of
  // 65535. In the array form only the trailing protocol can be dropped: three elements are read,
  // two leave out container_port, and five are too many.
  check<backup::PortMapping>({
      {R"({"host_port":8080,"container_port":80})",
       R"({"host_ip":"","host_port":8080,"container_port":80,"protocol":"tcp"})"},
      {R"({"host_ip":"127.0.0.1","host_port":1,"container_port":2,"protocol":"udp"})",
       R"({"host_ip":"127.0.0.1","host_port":1,"container_port":2,"protocol":"udp"})"},
      {R"({"host_port":8080,"container_port":80,"protocol":null})", "invalid type: null, expected a string"},
      {R"({"host_port":70000,"container_port":80})", "invalid value: integer `70000`, expected u16"},
      {R"({"host_port":1})", "missing field `container_port`"},
      {R"({"hostPort":1,"containerPort":2})", "missing field `host_port`"},
      {R"(["",1,2])", R"({"host_ip":"","host_port":1,"container_port":2,"protocol":"tcp"})"},
      {R"(["",1])", "invalid length 2, expected struct PortMapping with 4 elements"},
      {R"(["",1,2,"tcp",5])", "invalid length 5, expected fewer elements in array"},
  });
  // 4294967296 is 2^32, one more than the largest 32-bit index.
  check<backup::BindMountRemap>({
      {R"({"index":0,"new_host_path":"/d","restore_data":true})", R"({"index":0,"new_host_path":"/d","restore_data":true})"},
      {R"({"index":4294967296,"new_host_path":"/d","restore_data":true})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"new_host_path":"/d","restore_data":true})", "missing field `index`"},
  });
  // Only volume_strategy is required. The remap [3,"/x",false] shows the array form nested in an
  // object, filling index, new_host_path and restore_data in that order. Three outer elements are
  // enough because bind_mount_remaps may be left off the end; two are not, as port_bindings must
  // then hold its place.
  check<backup::RestoreContainerOptions>({
      {R"({"volume_strategy":"Skip"})",
       R"({"container_name":null,"volume_strategy":"Skip","port_bindings":null,"bind_mount_remaps":null})"},
      {R"({"volume_strategy":"skip"})", "unknown variant `skip`, expected one of `Overwrite`, `Skip`, `Rename`"},
      {R"({"container_name":"c"})", "missing field `volume_strategy`"},
      {R"({"volume_strategy":"Rename","port_bindings":[{"host_port":1,"container_port":2}],)"
       R"("bind_mount_remaps":[[3,"/x",false]]})",
       R"({"container_name":null,"volume_strategy":"Rename","port_bindings":[{"host_ip":"","host_port":1,)"
       R"("container_port":2,"protocol":"tcp"}],"bind_mount_remaps":[{"index":3,"new_host_path":"/x","restore_data":false}]})"},
      {R"([null,"Overwrite",null])",
       R"({"container_name":null,"volume_strategy":"Overwrite","port_bindings":null,"bind_mount_remaps":null})"},
      {R"([null,"Overwrite"])", "invalid length 2, expected struct RestoreContainerOptions with 4 elements"},
      {R"("x")", "invalid type: string \"x\", expected struct RestoreContainerOptions"},
  });
}

TEST(LogFilter, AllThreeMembersAreRequired) {
  // The misspelt caseSensitive is ignored as unknown, so the error names case_sensitive as
  // missing. An empty keyword is accepted.
  check<FilterState>({
      {R"({"keyword":"err","case_sensitive":false,"use_regex":true})",
       R"({"keyword":"err","case_sensitive":false,"use_regex":true})"},
      {R"({"keyword":"err","case_sensitive":false})", "missing field `use_regex`"},
      {R"({"keyword":"err","caseSensitive":false,"use_regex":true})", "missing field `case_sensitive`"},
      {R"(["", true, true])", R"({"keyword":"","case_sensitive":true,"use_regex":true})"},
      {R"([""])", "invalid length 1, expected struct FilterState with 3 elements"},
  });
}

}  // namespace
}  // namespace tidewharf::ipc
