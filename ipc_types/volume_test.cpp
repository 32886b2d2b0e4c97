/*
 * Checks how the volume records are read and written. The first test feeds each record pairs of a
 * JSON input and the expected outcome, which is either the text written back after a successful
 * read or the error message. The second builds records in code and checks the writers alone, with
 * the network record beside the volume one because both carry an optional attempt token.
 */
#include "ipc_types/volume.hpp"

#include <gtest/gtest.h>

#include "ipc_types/network.hpp"
#include "ipc_types/read_cases.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

TEST(VolumeParams, ReadEveryVolumeRecord) {
  // Absent options come back as explicit nulls, while an absent attemptToken stays absent. In the
  // array form four elements are enough because the last field has a default; three leave labels
  // unfilled, and the message then counts all 5 fields. Six are one too many.
  check<CreateVolumeParams>({
      {R"({"name":"v"})", R"({"name":"v","driver":null,"driverOpts":null,"labels":null})"},
      {R"({"name":"v","driver":"local","driverOpts":{"o":"1"},"labels":{},"attemptToken":"t"})",
       R"({"name":"v","driver":"local","driverOpts":{"o":"1"},"labels":{},"attemptToken":"t"})"},
      {R"({"name":"v","driverOpts":{"o":2}})", "invalid type: integer `2`, expected a string"},
      {R"({"name":"v","driverOpts":{"o":null}})", "invalid type: null, expected a string"},
      {R"({"name":"v","labels":[]})", "invalid type: sequence, expected a map"},
      {R"({"driver":"local"})", "missing field `name`"},
      {R"(["v",null,null,null])", R"({"name":"v","driver":null,"driverOpts":null,"labels":null})"},
      {R"(["v",null,null,null,"t"])", R"({"name":"v","driver":null,"driverOpts":null,"labels":null,"attemptToken":"t"})"},
      {R"(["v",null,null])", "invalid length 3, expected struct CreateVolumeParams with 5 elements"},
      {R"(["v",null,null,null,null,null])", "invalid length 6, expected fewer elements in array"},
  });
  // An empty name passes, so reading does not validate names. Keys are case-sensitive: "Name" does
  // not fill name, and the error is about the missing field rather than the unknown key.
  check<InspectVolumeParams>({
      {R"({"name":""})", R"({"name":""})"},
      {R"({"Name":"v"})", "missing field `name`"},
      {R"("v")", "invalid type: string \"v\", expected struct InspectVolumeParams"},
  });
  // The token is a plain string here, so null is a type error and absence a missing field.
  check<AckVolumeCreateReserveParams>({
      {R"({"attemptToken":"t"})", R"({"attemptToken":"t"})"},
      {"{}", "missing field `attemptToken`"},
      {R"({"attemptToken":null})", "invalid type: null, expected a string"},
  });
  check<CancelVolumeCreateParams>({
      {R"(["t"])", R"({"attemptToken":"t"})"},
      {R"(["t",1])", "invalid length 2, expected fewer elements in array"},
      {"true", "invalid type: boolean `true`, expected struct CancelVolumeCreateParams"},
  });
  // Errors inside options come before the check for missing fields: {"options":{"force":1}} also
  // lacks a name, yet the boolean is reported. With an empty options object the read gets as far
  // as the missing name. Nested records accept the array form too, so [true] sets force.
  check<RemoveVolumeParams>({
      {R"({"name":"v"})", R"({"name":"v","options":null})"},
      {R"({"name":"v","options":{"force":null}})", R"({"name":"v","options":{"force":null}})"},
      {R"({"name":"v","options":[true]})", R"({"name":"v","options":{"force":true}})"},
      {R"({"name":"v","options":[]})", "invalid length 0, expected struct RemoveVolumeConfig with 1 element"},
      {R"({"name":"v","options":[true,false]})", "invalid length 2, expected fewer elements in array"},
      {R"({"name":"v","options":"force"})", "invalid type: string \"force\", expected struct RemoveVolumeConfig"},
      {R"({"options":{"force":1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"options":{}})", "missing field `name`"},
      {R"(["v",null])", R"({"name":"v","options":null})"},
  });
  // Filter keys come back sorted, dangling before label, whatever their input order, and an empty
  // list is kept. An empty object is accepted but an empty array is not, since the array form
  // needs an element for filters.
  check<ListVolumeParams>({
      {"{}", R"({"filters":null})"},
      {R"({"filters":{"label":["a=1","b"],"dangling":[]}})", R"({"filters":{"dangling":[],"label":["a=1","b"]}})"},
      {R"({"filters":{"label":"a"}})", "invalid type: string \"a\", expected a sequence"},
      {R"({"filters":{"label":null}})", "invalid type: null, expected a sequence"},
      {R"({"filters":{"label":[1]}})", "invalid type: integer `1`, expected a string"},
      {R"({"filters":[]})", "invalid type: sequence, expected a map"},
      {"[null]", R"({"filters":null})"},
      {"[]", "invalid length 0, expected struct ListVolumeParams with 1 element"},
  });
  // The array in {"options":[{"label":["x"]}]} is the array form of PruneVolumeOptions, so its one
  // element is the filter map itself.
  check<PruneVolumeParams>({
      {"{}", R"({"options":null})"},
      {R"({"options":{"filters":null}})", R"({"options":{"filters":null}})"},
      {R"({"options":[{"label":["x"]}]})", R"({"options":{"filters":{"label":["x"]}}})"},
      {R"({"options":[]})", "invalid length 0, expected struct PruneVolumeOptions with 1 element"},
      {R"({"options":1})", "invalid type: integer `1`, expected struct PruneVolumeOptions"},
      {"[]", "invalid length 0, expected struct PruneVolumeParams with 1 element"},
  });
}

// Only the token is left out when absent; the other options must still appear as null.
TEST(VolumeParams, CreateWritersLeaveOutAnAbsentToken) {
  CreateVolumeParams volume{.name = "v"};
  EXPECT_EQ(json::to_text(volume), R"({"name":"v","driver":null,"driverOpts":null,"labels":null})");
  volume.attempt_token = "t";
  EXPECT_EQ(json::to_text(volume), R"({"name":"v","driver":null,"driverOpts":null,"labels":null,"attemptToken":"t"})");
  CreateNetworkParams network{.name = "n"};
  EXPECT_EQ(json::to_text(network),
            R"({"name":"n","driver":null,"internal":null,"attachable":null,"ingress":null,"enableIpv6":null,)"
            R"("ipam":null,"options":null,"labels":null})");
  // Goes through to_value instead of to_text, so the token's key is checked in both output paths.
  network.attempt_token = "t";
  EXPECT_EQ(json::to_value(network).at("attemptToken"), "t");
}

}  // namespace
}  // namespace tidewharf::ipc
