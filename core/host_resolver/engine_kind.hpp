#pragma once

// Which engine answers on an endpoint: from the engine's version answer when
// there is one, otherwise from the endpoint text itself. No I/O.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/host_resolver/docker_client.hpp"
#include "core/host_resolver/runtime_records.hpp"
#include "ipc_types/host.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::host_resolver {

// The members of the engine's version answer that tell engines apart.
struct EngineVersionPlatform {
  std::optional<std::string> name;
};
struct EngineVersionComponent {
  std::string name;
  std::string version;
  std::optional<std::map<std::string, nlohmann::json>> details;
};
struct EngineVersionAnswer {
  std::optional<EngineVersionPlatform> platform;
  std::optional<std::string> version;
  std::optional<std::string> api_version;
  std::optional<std::string> min_api_version;
  std::optional<std::vector<EngineVersionComponent>> components;
};

// The text with A-Z lowered; every other byte unchanged.
std::string ascii_lowercase_copy(std::string_view text);

// The endpoint text of a connection: a local socket path (the default one
// when none is set), the stored URL, or the loopback URL of a WSL2 engine.
std::string docker_client_endpoint(const DockerClient& client);

// The kind an endpoint text suggests; Unknown whenever `enabled` is off.
RuntimeKind classify_engine_socket_path(std::string_view endpoint, bool enabled);

// The connection's context: the kind named by the version answer, else
// suggested by the endpoint text; the answer's API version when there is one.
RuntimeContext detect_runtime_context(ipc::RuntimePreference preference, std::string_view endpoint,
                                      const std::optional<EngineVersionAnswer>& version, bool enabled);

}  // namespace tidewharf::core::host_resolver

namespace tidewharf::json {

template <>
inline constexpr auto record<core::host_resolver::EngineVersionPlatform> =
    record_def<core::host_resolver::EngineVersionPlatform>(
        "Platform", field("Name", &core::host_resolver::EngineVersionPlatform::name));

template <>
inline constexpr auto record<core::host_resolver::EngineVersionComponent> =
    record_def<core::host_resolver::EngineVersionComponent>(
        "ComponentVersion", field("Name", &core::host_resolver::EngineVersionComponent::name),
        field("Version", &core::host_resolver::EngineVersionComponent::version),
        field("Details", &core::host_resolver::EngineVersionComponent::details));

template <>
inline constexpr auto record<core::host_resolver::EngineVersionAnswer> =
    record_def<core::host_resolver::EngineVersionAnswer>(
        "SystemVersion", field("Platform", &core::host_resolver::EngineVersionAnswer::platform),
        field("Version", &core::host_resolver::EngineVersionAnswer::version),
        field("ApiVersion", &core::host_resolver::EngineVersionAnswer::api_version),
        field("MinAPIVersion", &core::host_resolver::EngineVersionAnswer::min_api_version),
        field("Components", &core::host_resolver::EngineVersionAnswer::components));

// Compiled once, in engine_kind.cpp.
#define TIDEWHARF_CORE_HOST_RESOLVER_ENGINE_KIND_RECORDS(X) \
  X(core::host_resolver::EngineVersionPlatform) \
  X(core::host_resolver::EngineVersionComponent) \
  X(core::host_resolver::EngineVersionAnswer)
TIDEWHARF_CORE_HOST_RESOLVER_ENGINE_KIND_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
