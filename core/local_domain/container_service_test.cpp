/*
 * Checks both lookups with tables of small inspection documents. Helpers build the documents and
 * flatten a result into one string, so a row can state an address or an error in the same way. The
 * first table asks for container port 80 in each row and varies the bindings, and the second
 * starts from a host port and expects a container port or nothing.
 */
#include "core/local_domain/container_service.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tidewharf::core::local_domain {
namespace {

// Holds only the members the lookups read. Passing false for running changes the state and leaves
// the ports in place, which shows that the state is what decides.
nlohmann::json inspect_with_ports(nlohmann::json ports, bool running = true) {
  return {{"State", {{"Running", running}}}, {"NetworkSettings", {{"Ports", std::move(ports)}}}};
}

// A null pointer leaves its member out, which differs from an empty text: no HostPort at all
// against HostPort "".
nlohmann::json bindings(std::initializer_list<std::pair<const char*, const char*>> list) {
  // Made an array and objects explicitly, because a default JSON value is null and an empty list
  // or a binding without members would otherwise come out as null.
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [ip, port] : list) {
    nlohmann::json b = nlohmann::json::object();
    if (ip) b["HostIp"] = ip;
    if (port) b["HostPort"] = port;
    out.push_back(b);
  }
  return out;
}

std::string service_outcome(const std::variant<ServiceAddress, ContainerServiceError>& r) {
  if (const auto* e = std::get_if<ContainerServiceError>(&r)) return std::string(container_service_error_message(*e));
  const auto& a = std::get<ServiceAddress>(r);
  return a.address.to_string() + " " + std::to_string(a.port);
}

TEST(LocalDomainContainerService, ResolvesTheOneLoopbackBinding) {
  struct Case {
    const char* name;
    nlohmann::json inspect;
    std::string protocol;
    std::string outcome;
  };
  // The rows go from a single usable binding, through preference and ambiguity, to bindings that
  // must be ignored. In "explicit beats wildcard" the explicit address stands between two
  // wildcards, so both dropping earlier ones and skipping later ones are exercised. The "TCP" row
  // also tests the lowered protocol and the plus sign, and the junk row holds 65536, one past the
  // highest port.
  const Case cases[] = {
      {"usual pair", inspect_with_ports({{"80/tcp", bindings({{"0.0.0.0", "8080"}, {"::", "8080"}})}}), "tcp",
       "127.0.0.1 8080"},
      {"IPv6 wildcard only", inspect_with_ports({{"80/tcp", bindings({{"::", "8080"}})}}), "tcp", "::1 8080"},
      {"IPv6 first, IPv4 used", inspect_with_ports({{"80/tcp", bindings({{"::", "8080"}, {"", "8080"}})}}), "tcp",
       "127.0.0.1 8080"},
      {"no HostIp is a wildcard", inspect_with_ports({{"80/tcp", bindings({{nullptr, "+8080"}})}}), "TCP",
       "127.0.0.1 8080"},
      {"explicit beats wildcard",
       inspect_with_ports({{"80/tcp", bindings({{"0.0.0.0", "9090"}, {"127.0.0.2", "8080"}, {"::", "7070"}})}}),
       "tcp", "127.0.0.2 8080"},
      {"explicit IPv6 loopback", inspect_with_ports({{"80/tcp", bindings({{"::1", "8080"}})}}), "tcp", "::1 8080"},
      {"two wildcard ports", inspect_with_ports({{"80/tcp", bindings({{"0.0.0.0", "8080"}, {"0.0.0.0", "9090"}})}}),
       "tcp", "container service has ambiguous published ports"},
      {"two explicit ports",
       inspect_with_ports({{"80/tcp", bindings({{"127.0.0.1", "8080"}, {"127.0.0.1", "9090"}})}}), "tcp",
       "container service has ambiguous published ports"},
      {"other address only", inspect_with_ports({{"80/tcp", bindings({{"192.168.1.5", "8080"}})}}), "tcp",
       "container service is not published"},
      {"mapped IPv4 is not loopback", inspect_with_ports({{"80/tcp", bindings({{"::ffff:127.0.0.1", "8080"}})}}),
       "tcp", "container service is not published"},
      {"null bindings", inspect_with_ports({{"80/tcp", nullptr}}), "tcp", "container service is not published"},
      {"empty, zero, junk and missing ports",
       inspect_with_ports({{"80/tcp", bindings({{"0.0.0.0", ""}, {"0.0.0.0", "0"}, {"0.0.0.0", "80a"},
                                                {"0.0.0.0", "65536"}, {"0.0.0.0", nullptr}})}}),
       "tcp", "container service is not published"},
      {"other key", inspect_with_ports({{"81/tcp", bindings({{"0.0.0.0", "8080"}})}}), "tcp",
       "container service is not published"},
      {"udp key not taken for tcp", inspect_with_ports({{"80/udp", bindings({{"0.0.0.0", "8080"}})}}), "tcp",
       "container service is not published"},
      {"no ports map", {{"State", {{"Running", true}}}}, "tcp", "container service is not published"},
      {"stopped, ports not looked at", inspect_with_ports({{"80/tcp", bindings({{"0.0.0.0", "8080"}})}}, false),
       "tcp", "container is not running"},
      {"no state", {{"NetworkSettings", {{"Ports", {{"80/tcp", bindings({{"0.0.0.0", "8080"}})}}}}}}, "tcp",
       "container is not running"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(service_outcome(resolve_container_service(c.inspect, 80, c.protocol)), c.outcome) << c.name;
  }
}

TEST(LocalDomainContainerService, LegacyHostPortMatchesOneTcpService) {
  // Two ports that can match, and three entries that must not: a UDP key, a key whose port is no
  // number, and a protocol that merely starts with "tcp". Each has a host port of its own, so a
  // wrong match shows up in its own row.
  const nlohmann::json web = inspect_with_ports({{"80/tcp", bindings({{"0.0.0.0", "8080"}, {"::", "8080"}})},
                                                 {"443/tcp", bindings({{"0.0.0.0", "8443"}})},
                                                 {"53/udp", bindings({{"0.0.0.0", "5353"}})},
                                                 {"x/tcp", bindings({{"0.0.0.0", "9999"}})},
                                                 {"22/tcpx", bindings({{"0.0.0.0", "2222"}})}});
  // Ports 80 and 81 both resolve to host port 8080, so there are two candidates and the answer
  // must be none.
  const nlohmann::json shared = inspect_with_ports({{"80/tcp", bindings({{"0.0.0.0", "8080"}})},
                                                    {"81/tcp", bindings({{"0.0.0.0", "8080"}})}});
  struct Case {
    const char* name;
    // A reference, so the documents must be declared before the table and outlive it.
    const nlohmann::json& inspect;
    std::uint16_t host_port;
    std::optional<std::uint16_t> container_port;
  };
  // The same binding would match port 80 if the container were running.
  const nlohmann::json stopped = inspect_with_ports({{"80/tcp", bindings({{"0.0.0.0", "8080"}})}}, false);
  const Case cases[] = {
      {"80/tcp", web, 8080, 80},  {"443/tcp", web, 8443, 443},     {"udp never", web, 5353, std::nullopt},
      {"bad keys", web, 9999, std::nullopt}, {"suffix", web, 2222, std::nullopt}, {"unpublished", web, 1, std::nullopt},
      {"shared", shared, 8080, std::nullopt}, {"stopped", stopped, 8080, std::nullopt},
  };
  for (const Case& c : cases) {
    auto matched = match_legacy_container_service(c.inspect, c.host_port);
    // Reduced to an optional port, so a missing match and a wrong port fail in the same
    // comparison.
    EXPECT_EQ(matched ? std::optional(matched->container_port) : std::nullopt, c.container_port) << c.name;
    // The protocol exists only on a match; rows that expect none are finished by the comparison
    // above.
    if (matched) {
      EXPECT_EQ(matched->protocol, "tcp");
    }
  }
}

}  // namespace
}  // namespace tidewharf::core::local_domain
