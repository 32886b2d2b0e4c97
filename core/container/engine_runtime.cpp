/*
 * Names the endpoint of an engine connection and decides which engine product answers there. The
 * decision collects string values from the version answer, joins them in lower case and searches
 * for product names; the endpoint's text is consulted only when that finds nothing. Values of an
 * unexpected JSON type are passed over, so an empty or oddly shaped answer leads to the endpoint
 * tests.
 */
#include "core/container/engine_runtime.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace tidewharf::core::container {
namespace {

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, so each byte passes as unsigned char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

void add_text(std::vector<std::string>& out, const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return;
  auto it = object.find(key);
  if (it != object.end() && it->is_string()) out.push_back(it->get<std::string>());
}

bool contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

}  // namespace

std::string engine_endpoint_text(const host_resolver::DockerClient& client) {
  using Kind = host_resolver::DockerClient::Kind;
  switch (client.kind()) {
    case Kind::Local: {
      const auto* path = client.socket_path();
      return path && *path ? **path : std::string("/var/run/docker.sock");
    }
    case Kind::Remote:
    case Kind::Tcp: return *client.url();
    // A missing port shows as 0.
    case Kind::Wsl2: return "127.0.0.1:" + std::to_string(client.port().value_or(0));
  }
  return {};
}

host_resolver::RuntimeKind classify_engine_runtime(const nlohmann::json& version, std::string_view endpoint_text) {
  using host_resolver::RuntimeKind;
  std::vector<std::string> texts;
  bool engine_component = false;
  if (version.is_object()) {
    if (auto p = version.find("Platform"); p != version.end()) add_text(texts, *p, "Name");
    for (const char* key : {"Version", "ApiVersion", "MinAPIVersion", "GitCommit", "GoVersion", "Os", "Arch",
                            "KernelVersion", "BuildTime"}) {
      add_text(texts, version, key);
    }
    if (auto c = version.find("Components"); c != version.end() && c->is_array()) {
      for (const auto& component : *c) {
        add_text(texts, component, "Name");
        add_text(texts, component, "Version");
        // The whole name has to match, so "Podman Engine" does not count here.
        if (component.is_object() && component.contains("Name") && component["Name"].is_string() &&
            lower(component["Name"].get<std::string>()) == "engine") {
          engine_component = true;
        }
        if (component.is_object() && component.contains("Details") && component["Details"].is_object()) {
          for (const auto& [k, v] : component["Details"].items()) {
            if (v.is_string()) texts.push_back(v.get<std::string>());
          }
        }
      }
    }
  }
  std::string joined;
  for (const auto& t : texts) {
    // The space keeps two neighbouring values from forming a product name together, as "pod" and
    // "man" would.
    if (!joined.empty()) joined += ' ';
    joined += t;
  }
  joined = lower(std::move(joined));
  // Podman is tested first, so an answer that mentions both names, or also has a component named
  // "engine", is Podman.
  if (contains(joined, "podman")) return RuntimeKind::Podman;
  if (contains(joined, "docker") || engine_component) return RuntimeKind::Docker;
  const std::string endpoint = lower(std::string(endpoint_text));
  if (endpoint == "apple-container") return RuntimeKind::Apple;
  // A path such as /run/podman/podman.sock is decided here; text with none of these marks ends as
  // Compatible.
  if (contains(endpoint, "podman.sock") || contains(endpoint, "/podman/")) return RuntimeKind::Podman;
  if (contains(endpoint, "docker.sock") || contains(endpoint, "/docker/")) return RuntimeKind::Docker;
  return RuntimeKind::Compatible;
}

}  // namespace tidewharf::core::container
