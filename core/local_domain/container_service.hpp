#pragma once

// Where a container's service is reached on this machine: from its
// inspection document and a container port, the one loopback address and
// host port the engine publishes it on, or why there is none. Pure.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include <boost/asio/ip/address.hpp>
#include <nlohmann/json.hpp>

#include "core/local_domain/records.hpp"

namespace tidewharf::core::local_domain {

enum class ContainerServiceError { NotRunning, NotPublished, AmbiguousPublishedPorts };

std::string_view container_service_error_message(ContainerServiceError e);

struct ServiceAddress {
  boost::asio::ip::address address;
  std::uint16_t port = 0;
  friend bool operator==(const ServiceAddress&, const ServiceAddress&) = default;
};

std::variant<ServiceAddress, ContainerServiceError> resolve_container_service(const nlohmann::json& inspect,
                                                                              std::uint16_t container_port,
                                                                              std::string_view protocol);

// The one container TCP port published on `host_port`, with "tcp"; none
// when no port or several are.
std::optional<IdentifiedService> match_legacy_container_service(const nlohmann::json& inspect,
                                                                std::uint16_t host_port);

}  // namespace tidewharf::core::local_domain
