/*
 * Carries out network calls against the engine's HTTP interface. handle_network_ipc_call picks the
 * run overload for the kind of call, which builds the target and, where needed, a JSON body, sends
 * the request and shapes the reply. List, inspect and create read the reply into a record and
 * write it out again, so only modelled members reach the caller; remove, connect and disconnect
 * answer JSON null. The body builders are separate from the sending and make no request
 * themselves.
 */
#include "core/network/network_ops.hpp"

#include "core/apple_container/create_attempt.hpp"
#include "core/async/co_visit.hpp"
#include "core/engine/engine_call.hpp"
#include "core/network/network_model.hpp"

namespace tidewharf::core::network {
namespace {

using engine::EngineRequest;
using engine::Target;
using Map = std::map<std::string, std::string>;

// Sets `key` only when the value is given.
template <class T>
void put(nlohmann::json& body, const char* key, const std::optional<T>& value) {
  // The test is on presence, not on the value: false, 0 or an empty string is still written, while
  // an absent value leaves no key at all, not even a null.
  if (value) body[key] = *value;
}

// Gives an empty object, not null, when no settings came with the call, so the result can go
// straight into the create body.
nlohmann::json ipam_body(const std::optional<ipc::IpamConfig>& ipam) {
  nlohmann::json out = nlohmann::json::object();
  if (!ipam) return out;
  put(out, "Driver", ipam->driver);
  if (ipam->config) {
    // A list that is given but empty is sent as "Config": [], whereas an absent list leaves the
    // key out. An entry with nothing set still counts and becomes {}.
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& e : *ipam->config) {
      nlohmann::json entry = nlohmann::json::object();
      put(entry, "Subnet", e.subnet);
      put(entry, "IPRange", e.ip_range);
      put(entry, "Gateway", e.gateway);
      put(entry, "AuxiliaryAddresses", e.aux_address);
      entries.push_back(std::move(entry));
    }
    out["Config"] = std::move(entries);
  }
  put(out, "Options", ipam->options);
  return out;
}

// Follows the same rule as ipam_body: no configuration gives {}, and otherwise only the given
// settings appear. The names differ from the members in places, such as ipam_config, which becomes
// "IPAMConfig".
nlohmann::json endpoint_body(const std::optional<ipc::EndpointConfig>& config) {
  nlohmann::json out = nlohmann::json::object();
  if (!config) return out;
  if (config->ipam_config) {
    nlohmann::json ipam = nlohmann::json::object();
    put(ipam, "IPv4Address", config->ipam_config->ipv4_address);
    put(ipam, "IPv6Address", config->ipam_config->ipv6_address);
    put(ipam, "LinkLocalIPs", config->ipam_config->link_local_ips);
    // Set whenever the group is present, so a group without any address is sent as {}.
    out["IPAMConfig"] = std::move(ipam);
  }
  put(out, "Links", config->links);
  put(out, "Aliases", config->aliases);
  put(out, "NetworkID", config->network_id);
  put(out, "EndpointID", config->endpoint_id);
  put(out, "Gateway", config->gateway);
  put(out, "IPAddress", config->ip_address);
  put(out, "IPPrefixLen", config->ip_prefix_len);
  put(out, "IPv6Gateway", config->ipv6_gateway);
  put(out, "GlobalIPv6Address", config->global_ipv6_address);
  put(out, "GlobalIPv6PrefixLen", config->global_ipv6_prefix_len);
  put(out, "MacAddress", config->mac_address);
  put(out, "DriverOpts", config->driver_opts);
  return out;
}

// Shared by connect and disconnect, whose reply content is not passed on. dump() throws on a
// string that is not valid UTF-8, and then no request is sent.
boost::asio::awaitable<nlohmann::json> post_null(engine::EngineClient& client, Target target, nlohmann::json body) {
  EngineRequest request{.method = "POST", .target = target.str(), .body = body.dump()};
  co_await engine::docker_json(client, std::move(request));
  co_return nullptr;
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, NetworkCall::List call) {
  Target target("/networks");
  // Absent filters are treated as an empty set, so the text is built the same way in both cases.
  target.query("filters", engine::filters_text(call.filters.value_or(ipc::FilterSet{})));
  EngineRequest request{.method = "GET", .target = target.str()};
  auto reply = co_await engine::docker_json(client, std::move(request));
  auto list = engine::read_reply<std::vector<EngineNetwork>>(client, reply);
  // Starting from an array makes an engine without networks answer [] and not null.
  nlohmann::json out = nlohmann::json::array();
  for (const auto& n : list) out.push_back(json::to_value(n));
  co_return out;
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, NetworkCall::Inspect call) {
  EngineRequest request{.method = "GET", .target = engine::named_target("/networks", call.id).str()};
  auto reply = co_await engine::docker_json(client, std::move(request));
  // The trip through the record is what drops the members that EngineNetwork does not have.
  co_return json::to_value(engine::read_reply<EngineNetwork>(client, reply));
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, NetworkCall::Create call) {
  EngineRequest request{.method = "POST",
                        .target = "/networks/create",
                        .body = create_network_options_from_params(std::move(call.params)).dump()};
  auto reply = co_await engine::docker_json(client, std::move(request));
  co_return json::to_value(engine::read_reply<EngineNetworkCreated>(client, reply));
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, NetworkCall::Remove call) {
  EngineRequest request{.method = "DELETE", .target = engine::named_target("/networks", call.id).str()};
  co_await engine::docker_json(client, std::move(request));
  co_return nullptr;
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, NetworkCall::Connect call) {
  Target target = engine::named_target("/networks", call.id);
  // The action follows the network's own part of the path, so it must be added after named_target.
  target.literal("/connect");
  nlohmann::json body = connect_options_from_config(call.config);
  auto v = co_await post_null(client, std::move(target), std::move(body));
  co_return v;
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, NetworkCall::Disconnect call) {
  Target target = engine::named_target("/networks", call.id);
  target.literal("/disconnect");
  nlohmann::json body = disconnect_options_from_config(call.config);
  auto v = co_await post_null(client, std::move(target), std::move(body));
  co_return v;
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient&, NetworkCall::ReserveCreate) {
  throw apple_container::apple_network_reserve_unsupported_error();
  // Never reached, but it makes this function a coroutine: the error above is raised when the
  // result is awaited, as with the other overloads, and not at the call itself.
  co_return nullptr;
}

}  // namespace

// Writes all ten keys whatever was given, with "bridge" as the driver, false for the flags and
// empty objects for the rest. The JSON library makes an object of this nested list only because
// each element is a pair that begins with a string; any other element would turn the whole into an
// array.
nlohmann::json create_network_options_from_params(ipc::CreateNetworkParams params) {
  return nlohmann::json{{"Name", std::move(params.name)},
                        {"CheckDuplicate", false},
                        {"Driver", params.driver.value_or("bridge")},
                        {"Internal", params.internal.value_or(false)},
                        {"Attachable", params.attachable.value_or(false)},
                        {"Ingress", params.ingress.value_or(false)},
                        {"EnableIPv6", params.enable_ipv6.value_or(false)},
                        {"IPAM", ipam_body(params.ipam)},
                        {"Options", params.options.value_or(Map{})},
                        {"Labels", params.labels.value_or(Map{})}};
}

nlohmann::json connect_options_from_config(const ipc::ConnectNetworkConfig& config) {
  return nlohmann::json{{"Container", config.container}, {"EndpointConfig", endpoint_body(config.endpoint_config)}};
}

// Force is sent as false unless the caller asked for it.
nlohmann::json disconnect_options_from_config(const ipc::DisconnectNetworkConfig& config) {
  return nlohmann::json{{"Container", config.container}, {"Force", config.force.value_or(false)}};
}

boost::asio::awaitable<nlohmann::json> handle_network_ipc_call(NetworkCall call, engine::EngineClient& client) {
  // Overload resolution on the alternative's type selects the run, so a new kind of call without
  // its own overload does not compile. The client is held by reference and must outlive the
  // awaited call.
  auto each = [&client](auto c) { return run(client, std::move(c)); };
  auto reply = co_await async::co_visit<nlohmann::json>(std::move(call.value), each);
  co_return reply;
}

}  // namespace tidewharf::core::network
