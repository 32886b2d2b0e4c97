#include "gui/commands/k8s/port_forward.hpp"

#include "core/error/core_api_error.hpp"
#include "core/k8s/api/kube_client.hpp"
#include "core/k8s/api/request_path.hpp"
#include "core/k8s/object.hpp"
#include "gui/commands/k8s/port_forward_bridge.hpp"

namespace tidewharf::gui::commands::k8s {

namespace {

std::string joined_values(const nlohmann::json& values) {
  std::string out;
  for (const auto& v : values) {
    if (!out.empty()) out += ",";
    out += v.is_string() ? v.get<std::string>() : v.dump();
  }
  return out;
}

const core::k8s::api::ResourceType kQueryPods{"", "v1", "pods", true};

}  // namespace

std::optional<std::string> label_selector_query(const nlohmann::json& selector) {
  std::vector<std::string> terms;
  if (selector.is_object()) {
    if (auto labels = selector.find("matchLabels"); labels != selector.end() && labels->is_object()) {
      // nlohmann's object keeps its keys in ascending byte order.
      for (const auto& [key, value] : labels->items())
        terms.push_back(key + "=" + (value.is_string() ? value.get<std::string>() : value.dump()));
    }
    if (auto expressions = selector.find("matchExpressions");
        expressions != selector.end() && expressions->is_array()) {
      for (const auto& requirement : *expressions) {
        const std::string key = requirement.value("key", std::string());
        const std::string op = requirement.value("operator", std::string());
        const auto values = requirement.find("values");
        const bool has_values = values != requirement.end() && values->is_array();
        if (op == "In" || op == "NotIn") {
          if (!has_values) return std::nullopt;
          terms.push_back(key + (op == "In" ? " in (" : " notin (") + joined_values(*values) + ")");
        } else if (op == "Exists") {
          terms.push_back(key);
        } else if (op == "DoesNotExist") {
          terms.push_back("!" + key);
        } else if (op == "Gt" || op == "Lt") {
          if (!has_values || values->empty()) return std::nullopt;
          const auto& first = values->front();
          terms.push_back(key + (op == "Gt" ? ">" : "<") +
                          (first.is_string() ? first.get<std::string>() : first.dump()));
        } else {
          return std::nullopt;
        }
      }
    }
  }
  if (terms.empty()) return std::nullopt;
  std::string out;
  for (const auto& term : terms) out += (out.empty() ? "" : ",") + term;
  return out;
}

std::string service_selector_query(const nlohmann::json& selector) {
  std::string out;
  if (!selector.is_object()) return out;
  for (const auto& [key, value] : selector.items()) {
    if (!out.empty()) out += ",";
    out += key + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
  }
  return out;
}

bool pod_is_running_and_ready(const nlohmann::json& pod) {
  const auto status = pod.find("status");
  if (status == pod.end() || !status->is_object()) return false;
  if (status->value("phase", nlohmann::json()) != "Running") return false;
  const auto conditions = status->find("conditions");
  if (conditions == status->end() || !conditions->is_array()) return false;
  for (const auto& c : *conditions) {
    if (!c.is_object()) continue;
    if (c.value("type", nlohmann::json()) == "Ready" && c.value("status", nlohmann::json()) == "True") return true;
  }
  return false;
}

namespace {

// The name of the first running and ready pod of a pod list, walked in the
// server's order; none when no pod qualifies or the one that does has no
// name. An answer that is not a pod list (`items` no list, a pod's
// `metadata` no object, a name no text) throws the decode error: it is a
// list that failed.
std::optional<std::string> first_ready_pod_name(const nlohmann::json& list) {
  for (const core::k8s::Field& pod : core::k8s::Field(list, "PodList")["items"].items()) {
    if (!pod) continue;
    std::optional<std::string> name = pod["metadata"]["name"].str();
    if (pod_is_running_and_ready(*pod.get())) return name;
  }
  return std::nullopt;
}

}  // namespace

boost::asio::awaitable<std::optional<std::string>> find_ready_pod(const state::KubeClient& client,
                                                                  const std::string& ns, const std::string& query) {
  state::KubeClient c = client;
  nlohmann::json list;
  std::optional<std::string> failure;
  try {
    core::k8s::api::KubeRequest request;
    request.target = core::k8s::api::resource_path(kQueryPods, ns) +
                     core::k8s::api::query_string({{"labelSelector", query}});
    list = co_await c.json(std::move(request));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::optional<std::string> pod;
  if (!failure) {
    try {
      pod = first_ready_pod_name(list);
    } catch (const core::error::CoreApiError& e) {
      failure = e.what();
    }
  }
  // A failed or unreadable list is "no pod"; its text is not passed on.
  if (failure) forward_detail::port_forward_log()->debug("pod list for {} in {} failed: {}", query, ns, *failure);
  co_return pod;
}

boost::asio::awaitable<bool> pod_is_ready(const state::KubeClient& client, const std::string& ns,
                                          const std::string& pod) {
  state::KubeClient c = client;
  nlohmann::json object;
  bool read = false;
  try {
    core::k8s::api::KubeRequest request;
    request.target = core::k8s::api::resource_path(kQueryPods, ns, pod);
    object = co_await c.json(std::move(request));
    read = true;
  } catch (const std::exception&) {
    // Not readable counts as not ready.
  }
  co_return read && pod_is_running_and_ready(object);
}

ServiceTargetPort resolve_service_target_port(const nlohmann::json& service_spec, std::uint16_t remote_port) {
  for (const auto& port : service_spec.value("ports", nlohmann::json::array())) {
    const auto number = port.find("port");
    if (number == port.end() || !number->is_number_integer() || number->get<std::int64_t>() != remote_port) continue;
    const auto target = port.find("targetPort");
    if (target == port.end() || target->is_null()) continue;
    if (target->is_string()) return {std::nullopt, target->get<std::string>()};
    if (target->is_number_integer())
      return {static_cast<std::uint16_t>(target->get<std::int64_t>() & 0xffff), std::string()};
  }
  return {remote_port, std::string()};
}

std::optional<std::string> first_ready_endpoint_pod(const nlohmann::json& endpoints) {
  for (const auto& subset : endpoints.value("subsets", nlohmann::json::array())) {
    for (const auto& address : subset.value("addresses", nlohmann::json::array())) {
      const auto ref = address.find("targetRef");
      if (ref == address.end() || !ref->is_object()) continue;
      const auto name = ref->find("name");
      if (name != ref->end() && name->is_string()) return name->get<std::string>();
    }
  }
  return std::nullopt;
}

std::optional<std::uint16_t> named_container_port(const nlohmann::json& pod, const std::string& name) {
  const auto spec = pod.find("spec");
  if (spec == pod.end() || !spec->is_object()) return std::nullopt;
  for (const auto& container : spec->value("containers", nlohmann::json::array())) {
    for (const auto& port : container.value("ports", nlohmann::json::array())) {
      if (port.value("name", nlohmann::json()) != name) continue;
      const auto number = port.find("containerPort");
      if (number != port.end() && number->is_number_integer())
        return static_cast<std::uint16_t>(number->get<std::int64_t>() & 0xffff);
    }
  }
  return std::nullopt;
}

}  // namespace tidewharf::gui::commands::k8s
