#pragma once

// What every proxied request is given: the registry, the engine on which
// targets are inspected, the tracker of the proxy's background tasks and
// the proxy's own ports. Copies share the same objects.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/async/async_mutex.hpp"
#include "core/local_domain/registry.hpp"

namespace tidewharf::core::engine {
class EngineClient;
}

namespace tidewharf::core::rpc {
class DescriptorBudget;
}

namespace tidewharf::gui::local_domain_proxy {

class ProxyConnections;

// The engine's container inspect document, or an error text.
using InspectResult = std::variant<nlohmann::json, std::string>;

// Asked by many requests at once.
class ContainerInspector {
 public:
  virtual ~ContainerInspector() = default;
  // The container port is there for implementations that want it.
  virtual boost::asio::awaitable<InspectResult> inspect_container(std::string container_name,
                                                                  std::uint16_t container_port) = 0;
};

// Inspects by name on one engine, anew on every call.
class EngineContainerInspector : public ContainerInspector {
 public:
  explicit EngineContainerInspector(std::shared_ptr<core::engine::EngineClient> client);
  boost::asio::awaitable<InspectResult> inspect_container(std::string container_name,
                                                          std::uint16_t container_port) override;

 private:
  std::shared_ptr<core::engine::EngineClient> client_;
};

// One GET of /containers/{name}/json; a failure is "inspect <name>: " and
// the engine client's text.
boost::asio::awaitable<InspectResult> inspect_target_container(core::engine::EngineClient& client,
                                                               std::string container_name);

struct ProxyTargetSource {
  std::string host_id;  // a Local Domain is served only when its own host id is this one
  std::shared_ptr<ContainerInspector> inspector;
};

struct TargetSourceSlot {
  core::async::AsyncSharedMutex mutex;
  std::optional<ProxyTargetSource> value;
};

struct LocalDomainProxyContext {
  std::shared_ptr<core::local_domain::LocalDomainRegistry> registry;
  std::shared_ptr<TargetSourceSlot> target_source;
  std::shared_ptr<ProxyConnections> connections;
  // The descriptor budget both listeners' connections share; a download's
  // splice pipe takes its descriptors from it. None in tests that call
  // the handler without a proxy.
  std::shared_ptr<core::rpc::DescriptorBudget> budget;
  // The IPv4 listener's port, then the IPv6 one's.
  std::array<std::uint16_t, 2> listener_ports{};
};

}  // namespace tidewharf::gui::local_domain_proxy
