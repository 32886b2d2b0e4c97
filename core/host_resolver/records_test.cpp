/*
 * Pins the JSON form of the engine records: the client variants, the engine and connection kinds,
 * the probe result and the unreachable reasons. Most cases go through a table of input and
 * expected text, where the expected text is either the value written back or the read error, word
 * for word. The rest call the named helpers directly, to show that they agree with the records or
 * map one kind to another.
 */
#include <gtest/gtest.h>

#include "core/host_resolver/docker_client.hpp"
#include "core/host_resolver/runtime_records.hpp"
#include "core/host_resolver/unreachable_reason.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::core::host_resolver {
namespace {

struct Case {
  std::string input;
  std::string expected;  // the written value, or the read error
};

// Reads the input as T and writes it again, so one comparison covers both directions. A read error
// takes the place of the written text.
template <class T>
std::string round_trip(const std::string& input) {
  try {
    return json::to_text(json::read_value<T>(json::parse(input)));
  } catch (const json::ReadError& e) {
    return e.what();
  }
}

template <class T>
void check(const std::vector<Case>& cases) {
  // Printing the input tells which row failed, as the rows have no names.
  for (const auto& c : cases) EXPECT_EQ(round_trip<T>(c.input), c.expected) << c.input;
}

TEST(DockerClientRecord, ReadsEachVariantAsATwoElementArray) {
  // The number in Wsl2 is a 16-bit port: 65535 is the largest that fits and 65536 is refused. An
  // array that is too short and one that is too long give different messages, and null is accepted
  // for the Local socket but not for the Tcp address.
  check<DockerClient>({
      {R"({"Local":["LOCALHOST",null]})", R"({"Local":["LOCALHOST",null]})"},
      {R"({"Local":["LOCALHOST","/run/e.sock"]})", R"({"Local":["LOCALHOST","/run/e.sock"]})"},
      {R"({"Remote":["h1","http://127.0.0.1:4100"]})", R"({"Remote":["h1","http://127.0.0.1:4100"]})"},
      {R"({"Wsl2":["w",65535]})", R"({"Wsl2":["w",65535]})"},
      {R"({"Wsl2":["w",65536]})", "invalid value: integer `65536`, expected u16"},
      {R"({"Tcp":["t"]})", "invalid length 1, expected tuple variant DockerClient::Tcp with 2 elements"},
      {R"({"Tcp":["t","http://a:1",3]})", "invalid length 3, expected fewer elements in array"},
      {R"({"Tcp":["t",null]})", "invalid type: null, expected a string"},
      {R"("Tcp")", "invalid type: unit variant, expected tuple variant"},
      {R"({"Ssh":["a","b"]})", "unknown variant `Ssh`, expected one of `Local`, `Remote`, `Tcp`, `Wsl2`"},
  });
  const DockerClient tcp = read_docker_client(R"({"Tcp":["t","http://a:1"]})");
  EXPECT_EQ(tcp.kind(), DockerClient::Kind::Tcp);
  EXPECT_EQ(*tcp.url(), "http://a:1");
  // Leaving out the socket argument is the same as null in the JSON.
  EXPECT_EQ(read_docker_client(R"({"Local": ["LOCALHOST", null]})"), DockerClient::local("LOCALHOST"));
  EXPECT_EQ(write_docker_client(DockerClient::wsl2("w", 2375)), R"({"Wsl2":["w",2375]})");
}

TEST(EngineRecords, KindsAndConnectionTypesByTheirNames) {
  // A variant without data may also be read as an object with a null member, but is written back
  // as the plain name.
  check<EngineKind>({
      {R"("podman")", R"("podman")"},
      {R"({"apple":null})", R"("apple")"},
      {R"("compatible")", "unknown variant `compatible`, expected one of `docker`, `podman`, `apple`, `unknown`"},
  });
  check<LocalConnectionType>({
      {R"("podman-machine")", R"("podman-machine")"},
      {R"("Socket")",
       "unknown variant `Socket`, expected one of `socket`, `tcp`, `wsl2`, `apple-container`, `colima`, "
       "`podman-machine`"},
      {"null", "invalid type: null, expected string or map"},
      {"3", "invalid type: integer `3`, expected string or map"},
  });
  EXPECT_EQ(json::enum_from_name<EngineKind>("unknown"), EngineKind::Unknown);
  // EngineKind has no "compatible", as the refused case above shows, so that runtime kind maps to
  // Unknown.
  EXPECT_EQ(engine_kind_of(RuntimeKind::Compatible), EngineKind::Unknown);
  EXPECT_EQ(engine_kind_of(RuntimeKind::Podman), EngineKind::Podman);
  EXPECT_EQ(static_engine_kind(LocalConnectionType::PodmanMachine), EngineKind::Podman);
  // A plain socket does not tell which engine answers on it, so there is no kind to give before
  // asking.
  EXPECT_EQ(static_engine_kind(LocalConnectionType::Socket), std::nullopt);
}

TEST(EngineRecords, ContextAndProbeResultWriteTheirMembersInOrder) {
  // The absent API version is left out of the JSON altogether, not written as null; once set
  // below, it comes last in the context.
  RuntimeProbeResult probe{false, ProbeTransport::Socket, "/run/e.sock",
                           {ipc::RuntimePreference::Podman, RuntimeKind::Unknown, std::nullopt}};
  EXPECT_EQ(json::compact_text(probe_result_json(probe)),
            R"({"reachable":false,"transport":"socket","resolvedEndpoint":"/run/e.sock",)"
            R"("context":{"preference":"podman","detectedKind":"unknown"}})");
  probe.context.server_api_version = "1.41";
  probe.transport = ProbeTransport::Tcp;
  EXPECT_EQ(json::compact_text(probe_result_json(probe)),
            R"({"reachable":false,"transport":"tcp","resolvedEndpoint":"/run/e.sock",)"
            R"("context":{"preference":"podman","detectedKind":"unknown","serverApiVersion":"1.41"}})");
}

TEST(UnreachableReasonRecord, ReadsNamesAndIndexes) {
  auto read = [](const std::string& input) -> std::string {
    try {
      return std::string(unreachable_reason_name(read_unreachable_reason(json::parse(input))));
    } catch (const json::ReadError& e) {
      return e.what();
    }
  };
  // Indexes count from 0 in the order the error text lists the names, so 2 is "timed-out", 4 is
  // the last and 5 is one past the end.
  const std::vector<Case> cases = {
      {R"("network-unreachable")", "network-unreachable"},
      {"2", "timed-out"},
      {"4", "other"},
      {"5", "invalid value: integer `5`, expected variant index 0 <= i < 5"},
      {R"("Timed-Out")",
       "unknown variant `Timed-Out`, expected one of `connection-refused`, `authentication-failed`, `timed-out`, "
       "`network-unreachable`, `other`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.input), c.expected) << c.input;
  EXPECT_EQ(parse_unreachable_reason("authentication-failed"), UnreachableReason::AuthenticationFailed);
  // Parsing a bare name gives none for an unknown one, where the record reader throws, and it is
  // just as strict about case.
  EXPECT_EQ(parse_unreachable_reason("Other"), std::nullopt);
}

}  // namespace
}  // namespace tidewharf::core::host_resolver
