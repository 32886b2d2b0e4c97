/*
 * Works out which kind of container engine is behind an endpoint. The texts of the engine's
 * version answer are joined, lowered and searched first; the endpoint's own text is the fallback
 * when there is no answer or it settles nothing.
 */
#include "core/host_resolver/engine_kind.hpp"

#include "platform/engine_socket.hpp"

namespace tidewharf::core::host_resolver {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The answer's identifying texts, space-joined and lowered.
std::string version_text(const EngineVersionAnswer& answer) {
  std::string joined;
  auto add = [&joined](std::string_view part) {
    // The space keeps neighbouring parts from forming a word together, as "pod" and "man" would.
    if (!joined.empty()) joined += ' ';
    joined += part;
  };
  if (answer.platform && answer.platform->name) add(*answer.platform->name);
  if (answer.version) add(*answer.version);
  if (answer.api_version) add(*answer.api_version);
  // The temporary list made by value_or lives until the loop ends, so the references into it stay
  // valid.
  for (const auto& component : answer.components.value_or(std::vector<EngineVersionComponent>{})) {
    add(component.name);
    add(component.version);
    if (!component.details) continue;
    for (const auto& [key, value] : *component.details) {
      // Other JSON types must be skipped, because get_ref would throw on them.
      if (value.is_string()) add(value.get_ref<const std::string&>());
    }
  }
  return ascii_lowercase_copy(joined);
}

bool has_engine_component(const EngineVersionAnswer& answer) {
  if (!answer.components) return false;
  for (const auto& component : *answer.components) {
    // The whole name has to match apart from case: "Engine" counts, "Podman Engine" does not.
    if (ascii_lowercase_copy(component.name) == "engine") return true;
  }
  return false;
}

}  // namespace

std::string ascii_lowercase_copy(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only A to Z change, whatever the locale, so the bytes of UTF-8 text pass through intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string docker_client_endpoint(const DockerClient& client) {
  switch (client.kind()) {
    // The dereferences in this switch hold because each accessor returns a value for the kind its
    // case has matched.
    case DockerClient::Kind::Local: return client.socket_path()->value_or(platform::default_engine_socket());
    case DockerClient::Kind::Remote:
    case DockerClient::Kind::Tcp: return *client.url();
    case DockerClient::Kind::Wsl2: return "http://127.0.0.1:" + std::to_string(*client.port());
  }
  return {};
}

RuntimeKind classify_engine_socket_path(std::string_view endpoint, bool enabled) {
  if (!enabled) return RuntimeKind::Unknown;
  const std::string lowered = ascii_lowercase_copy(endpoint);
  if (lowered == "apple-container") return RuntimeKind::Apple;
  if (contains(lowered, "podman.sock") || contains(lowered, "/podman/")) return RuntimeKind::Podman;
  if (contains(lowered, "docker.sock") || contains(lowered, "/docker/")) return RuntimeKind::Docker;
  return RuntimeKind::Compatible;
}

RuntimeContext detect_runtime_context(ipc::RuntimePreference preference, std::string_view endpoint,
                                      const std::optional<EngineVersionAnswer>& version, bool enabled) {
  RuntimeContext context{.preference = preference};
  if (!version) {
    context.detected_kind = classify_engine_socket_path(endpoint, enabled);
    return context;
  }
  context.server_api_version = version->api_version;
  const std::string text = version_text(*version);
  // Podman also wins when the answer contains both words. The enabled flag has no say here; it
  // affects only the fallback.
  if (contains(text, "podman")) {
    context.detected_kind = RuntimeKind::Podman;
  } else if (contains(text, "docker")) {
    context.detected_kind = RuntimeKind::Docker;
  } else if (has_engine_component(*version) && version->version && version->api_version &&
             version->min_api_version) {
    // Reached when the answer names neither engine: an engine component together with the version
    // and both API versions is taken as Docker.
    context.detected_kind = RuntimeKind::Docker;
  } else {
    context.detected_kind = classify_engine_socket_path(endpoint, enabled);
  }
  return context;
}

}  // namespace tidewharf::core::host_resolver

namespace tidewharf::json {

TIDEWHARF_CORE_HOST_RESOLVER_ENGINE_KIND_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
