/*
 * Pins down how the network records are read from JSON and what they are written back as. The
 * cases are tables of pairs handed to check, where the second string is either the full written
 * record or the exact error message. Together they fix the rules callers can rely on: unknown
 * members are ignored, absent optional members come back as null, and a record may also be given
 * as an array in field order. Wrong types and lengths fail with a message naming what was
 * expected.
 */
#include "ipc_types/network.hpp"

#include <gtest/gtest.h>

#include "ipc_types/read_cases.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

TEST(NetworkParams, ReadEveryNetworkRecord) {
  // What a bare name is written as: nine members, eight of them null. The tenth, attemptToken, is
  // missing because it is skipped when none.
  const std::string web =
      R"({"name":"web","driver":null,"internal":null,"attachable":null,"ingress":null,"enableIpv6":null,)"
      R"("ipam":null,"options":null,"labels":null})";
  // The misspelt enableipv6 is dropped without an error, so enableIpv6 stays null. With
  // {"name":null,"attachable":"yes"} both members are wrong, and the error for attachable is the
  // one expected. The last three cases try the array form around its ten positions: nine are read
  // because the token may be left off, eight are too few, and eleven are too many.
  check<CreateNetworkParams>({
      {R"({"name":"web"})", web},
      {R"({"name":"web","internal":null,"options":null,"enableipv6":true})", web},
      {R"({"name":"web","options":{}})",
       R"({"name":"web","driver":null,"internal":null,"attachable":null,"ingress":null,"enableIpv6":null,)"
       R"("ipam":null,"options":{},"labels":null})"},
      {R"({"name":"web","internal":false,"ipam":{"config":[{"subnet":"10.1.0.0/16","auxAddress":{"h":"10.1.0.9"}}]}})",
       R"({"name":"web","driver":null,"internal":false,"attachable":null,"ingress":null,"enableIpv6":null,)"
       R"("ipam":{"driver":null,"config":[{"subnet":"10.1.0.0/16","ipRange":null,"gateway":null,)"
       R"("auxAddress":{"h":"10.1.0.9"}}],"options":null},"options":null,"labels":null})"},
      {R"({"name":"web","ipam":{"config":[]}})",
       R"({"name":"web","driver":null,"internal":null,"attachable":null,"ingress":null,"enableIpv6":null,)"
       R"("ipam":{"driver":null,"config":[],"options":null},"options":null,"labels":null})"},
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"({"driver":"bridge"})", "missing field `name`"},
      {R"({"name":null,"attachable":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"name":"web","labels":{"a":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"web","ipam":{"config":{}}})", "invalid type: map, expected a sequence"},
      {R"({"name":"web","ipam":{"config":[null]}})", "invalid type: null, expected struct IpamConfigEntry"},
      {R"({"name":"web","ipam":"default"})", "invalid type: string \"default\", expected struct IpamConfig"},
      {R"({"name":"web","ipam":[null,null]})", "invalid length 2, expected struct IpamConfig with 3 elements"},
      {R"(["web",null,null,null,null,null,null,null,null])", web},
      {R"(["web",null,null,null,null,null,null,null])",
       "invalid length 8, expected struct CreateNetworkParams with 10 elements"},
      {R"(["web",null,null,null,null,null,null,null,null,"t",1])", "invalid length 11, expected fewer elements in array"},
  });
  // An empty id is accepted, as reading checks the type and not the content. The unknown member z
  // is skipped whatever is nested in it.
  check<InspectNetworkParams>({
      {R"({"id":"","z":{"a":[null]}})", R"({"id":""})"},
      {"{}", "missing field `id`"},
      {R"({"id":5})", "invalid type: integer `5`, expected a string"},
      {"null", "invalid type: null, expected struct InspectNetworkParams"},
  });
  check<RemoveNetworkParams>({
      {R"(["n"])", R"({"id":"n"})"},
      {"null", "invalid type: null, expected struct RemoveNetworkParams"},
  });
  // The filters are optional, yet [] is refused: the array form still needs its one position
  // filled.
  check<ListNetworkParams>({
      {R"({"filters":{"driver":["bridge"]}})", R"({"filters":{"driver":["bridge"]}})"},
      {"[]", "invalid length 0, expected struct ListNetworkParams with 1 element"},
  });
  check<AckNetworkCreateReserveParams>({
      {R"({"attemptToken":"t","x":1})", R"({"attemptToken":"t"})"},
      {"{}", "missing field `attemptToken`"},
  });
  check<CancelNetworkCreateParams>({
      {"[]", "invalid length 0, expected struct CancelNetworkCreateParams with 1 element"},
  });
  // Object and array forms can be mixed: here config is an array inside an object, with container
  // first and endpointConfig second. For {} both members are missing and the first declared one,
  // id, is reported.
  check<ConnectNetworkParams>({
      {R"({"id":"n","config":{"container":"c"}})", R"({"id":"n","config":{"container":"c","endpointConfig":null}})"},
      {R"({"id":"n"})", "missing field `config`"},
      {"{}", "missing field `id`"},
      {R"({"id":"n","config":null})", "invalid type: null, expected struct ConnectNetworkConfig"},
      {R"({"id":"n","config":["c",{"ipAddress":"10.0.0.2"}]})",
       R"({"id":"n","config":{"container":"c","endpointConfig":{"ipamConfig":null,"links":null,"aliases":null,)"
       R"("networkId":null,"endpointId":null,"gateway":null,"ipAddress":"10.0.0.2","ipPrefixLen":null,)"
       R"("ipv6Gateway":null,"globalIpv6Address":null,"globalIpv6PrefixLen":null,"macAddress":null,"driverOpts":null}}})"},
      {R"({"id":"n","config":{"container":"c","endpointConfig":"x"}})",
       "invalid type: string \"x\", expected struct EndpointConfig"},
  });
  // A config of ["c"] is one position short, while ["c",null] is read, with the null giving a
  // force of none. With {"force":"true"} the container is missing too, but the wrong type of a
  // member that is present is reported first.
  check<DisconnectNetworkParams>({
      {R"({"id":"n","config":{"container":"c","force":false}})", R"({"id":"n","config":{"container":"c","force":false}})"},
      {R"({"id":"n","config":{"container":"c"}})", R"({"id":"n","config":{"container":"c","force":null}})"},
      {R"({"id":"n","config":["c"]})", "invalid length 1, expected struct DisconnectNetworkConfig with 2 elements"},
      {R"({"id":"n","config":{"force":"true"}})", "invalid type: string \"true\", expected a boolean"},
      {R"(["n",["c",null]])", R"({"id":"n","config":{"container":"c","force":null}})"},
  });
}

TEST(NetworkParams, ReadEndpointSettings) {
  // All 13 members as null, the text an empty object is written back as.
  const std::string none =
      R"({"ipamConfig":null,"links":null,"aliases":null,"networkId":null,"endpointId":null,"gateway":null,)"
      R"("ipAddress":null,"ipPrefixLen":null,"ipv6Gateway":null,"globalIpv6Address":null,"globalIpv6PrefixLen":null,)"
      R"("macAddress":null,"driverOpts":null})";
  // Builds an expected text from none by changing a single member, so with("ipPrefixLen", "24")
  // turns "ipPrefixLen":null into "ipPrefixLen":24. The value is inserted as raw JSON, so a string
  // must bring its own quotes.
  const auto with = [&](std::string_view member, std::string_view value) {
    std::string out = none;
    const std::string key = "\"" + std::string(member) + "\":null";
    // A member name that is not in none makes find return npos, and replace then throws
    // std::out_of_range, so a mistyped name fails the test.
    out.replace(out.find(key), key.size(), "\"" + std::string(member) + "\":" + std::string(value));
    return out;
  };
  // The prefix lengths are tried at the edges of i64: 9223372036854775807 is the largest value
  // that fits, and 18446744073709551615, the largest unsigned one, is refused as an invalid value
  // and not as a wrong type. The repeated fe80::1 shows that lists are not deduplicated. Twelve
  // nulls are one short of the 13 positions, although every member is optional.
  check<EndpointConfig>({
      {"{}", none},
      {R"({"IPAddress":"10.0.0.2","MacAddress":"x"})", none},
      {R"({"ipPrefixLen":24})", with("ipPrefixLen", "24")},
      {R"({"ipPrefixLen":-1})", with("ipPrefixLen", "-1")},
      {R"({"globalIpv6PrefixLen":9223372036854775807})", with("globalIpv6PrefixLen", "9223372036854775807")},
      {R"({"ipPrefixLen":24.0})", "invalid type: floating point `24.0`, expected i64"},
      {R"({"ipPrefixLen":"24"})", "invalid type: string \"24\", expected i64"},
      {R"({"globalIpv6PrefixLen":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected i64"},
      {R"({"aliases":[]})", with("aliases", "[]")},
      {R"({"aliases":"db"})", "invalid type: string \"db\", expected a sequence"},
      {R"({"aliases":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"ipamConfig":{}})", with("ipamConfig", R"({"ipv4Address":null,"ipv6Address":null,"linkLocalIps":null})")},
      {R"({"ipamConfig":[null,null,["fe80::1","fe80::1"]]})",
       with("ipamConfig", R"({"ipv4Address":null,"ipv6Address":null,"linkLocalIps":["fe80::1","fe80::1"]})")},
      {R"({"ipamConfig":[null,null]})", "invalid length 2, expected struct EndpointIpamConfig with 3 elements"},
      {R"({"ipamConfig":"10.0.0.2"})", "invalid type: string \"10.0.0.2\", expected struct EndpointIpamConfig"},
      {R"({"driverOpts":{"a":true}})", "invalid type: boolean `true`, expected a string"},
      {R"([null,null,null,null,null,null,null,null,null,null,null,null,null])", none},
      {R"([null,null,null,null,null,null,null,null,null,null,null,null])",
       "invalid length 12, expected struct EndpointConfig with 13 elements"},
  });
}

}  // namespace
}  // namespace tidewharf::ipc
