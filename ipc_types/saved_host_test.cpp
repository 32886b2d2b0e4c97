#include <gtest/gtest.h>

#include "ipc_types/fleet.hpp"
#include "ipc_types/host.hpp"
#include "ipc_types/read_cases.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

constexpr std::string_view base = R"("label":"l","icon":"i","connectionType":"ssh","address":"h","port":22)";
std::string host(std::string_view more = "") { return "{" + std::string(base) + std::string(more) + "}"; }
const std::string host_none =
    R"("username":null,"authType":null,"credential":null,"socketPath":null,"runtimePreference":null,)"
    R"("hostKeyAlgorithm":null,"hostKeyFingerprint":null})";

TEST(SavedHostParams, ReadHostAndFleetRecords) {
  check<CreateHostParams>({
      {host(), host().substr(0, host().size() - 1) + "," + host_none},
      {host(R"(,"authType":null,"id":"x","runtimePreference":"anything")"),
       "{" + std::string(base) +
           R"(,"username":null,"authType":null,"credential":null,"socketPath":null,"runtimePreference":"anything",)"
           R"("hostKeyAlgorithm":null,"hostKeyFingerprint":null})"},
      {R"({"label":"l","icon":"i","connectionType":{"tcp":null},"address":"h","port":65535,"authType":"key"})",
       R"({"label":"l","icon":"i","connectionType":"tcp","address":"h","port":65535,"username":null,"authType":"key",)"
       R"("credential":null,"socketPath":null,"runtimePreference":null,"hostKeyAlgorithm":null,"hostKeyFingerprint":null})"},
      {host(R"(,"port":65536)"), "invalid value: integer `65536`, expected u16"},
      {R"({"port":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"port":22.0})", "invalid type: floating point `22.0`, expected u16"},
      {R"({"port":"22"})", "invalid type: string \"22\", expected u16"},
      {R"({"authType":"Password"})", "unknown variant `Password`, expected one of `password`, `key`"},
      {R"({"connectionType":null})", "invalid type: null, expected string or map"},
      {R"({"connectionType":"udp"})", "unknown variant `udp`, expected one of `ssh`, `tcp`"},
      {R"({"label":"l","icon":"i"})", "missing field `connectionType`"},
      {"{}", "missing field `label`"},
      {R"({"runtimePreference":1})", "invalid type: integer `1`, expected a string"},
      {R"({"credential":1234})", "invalid type: integer, expected a string"},
      {R"(["l","i","ssh","h",22])", host().substr(0, host().size() - 1) + "," + host_none},
      {R"(["l","i","ssh","h"])", "invalid length 4, expected struct CreateHostParams with 12 elements"},
  });
  check<UpdateHostParams>({
      {"{}", "missing field `id`"},
      {R"(["x","l","i","ssh","h",22,"u"])",
       R"({"id":"x",)" + std::string(base) + R"(,"username":"u","authType":null,"credential":null,"socketPath":null,)"
       R"("runtimePreference":null,"hostKeyAlgorithm":null,"hostKeyFingerprint":null})"},
      {R"(["x","l"])", "invalid length 2, expected struct UpdateHostParams with 13 elements"},
  });
  check<DeleteHostParams>({
      {R"({"hostId":"h"})", R"({"hostId":"h"})"},
      {"[]", "invalid length 0, expected struct DeleteHostParams with 1 element"},
  });
  check<FleetSetHostObservedParams>({
      {R"({"hostId":"h","observed":false})", R"({"hostId":"h","observed":false})"},
      {R"({"hostId":"h","observed":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"hostId":"h","observed":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"hostId":null})", "invalid type: null, expected a string"},
      {R"({"observed":true})", "missing field `hostId`"},
      {R"({"hostId":"h"})", "missing field `observed`"},
      {R"(["h"])", "invalid length 1, expected struct FleetSetHostObservedParams with 2 elements"},
  });
}

}  // namespace
}  // namespace tidewharf::ipc
