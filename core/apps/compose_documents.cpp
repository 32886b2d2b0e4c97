#include "core/apps/compose_documents.hpp"


#include <nlohmann/json.hpp>

#include "core/k8s/yaml_text.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::core::apps {

namespace {

using Ordered = nlohmann::ordered_json;

std::string port_entry(const PortBindingDecl& port, const std::map<std::string, std::string>& overrides) {
  const std::string key_protocol = port.protocol.empty() ? std::string(default_port_protocol) : port.protocol;
  const std::string key = port.label && !port.label->empty()
                              ? "label:" + *port.label
                              : port.host + ":" + port.container + "/" + key_protocol;
  std::string host = port.host;
  if (const auto found = overrides.find(key); found != overrides.end() && !platform::trim_unicode_space(found->second).empty()) {
    host = found->second;
  }
  std::string entry = host + ":" + port.container;
  if (!port.protocol.empty() && port.protocol != "tcp") entry += "/" + port.protocol;
  return entry;
}

std::string volume_entry(const VolumeBindingDecl& volume, const std::map<std::string, std::string>& bind_variables) {
  std::string entry = volume.target;
  if (const auto found = bind_variables.find(volume.target); found != bind_variables.end()) {
    entry = "${" + found->second + "}:" + volume.target;
  }
  if (volume.readonly) entry += ":ro";
  return entry;
}

Ordered app_labels(const OverrideInputs& inputs, bool with_source) {
  Ordered labels = Ordered::object();
  labels[kAppIdLabel] = inputs.app_id;
  labels[kTemplateIdLabel] = inputs.template_id;
  if (with_source) labels[kTemplateSourceLabel] = inputs.template_source;
  return labels;
}

}  // namespace

std::string synthesize_compose_yaml(const CanonicalConfig& config,
                                    const std::map<std::string, std::string>& bind_variables,
                                    const std::map<std::string, std::string>& port_overrides) {
  Ordered service = Ordered::object();
  if (config.image) service["image"] = *config.image;
  if (config.restart_policy) service["restart"] = *config.restart_policy;
  if (!config.ports.empty()) {
    Ordered& ports = service["ports"] = Ordered::array();
    for (const auto& port : config.ports) ports.push_back(port_entry(port, port_overrides));
  }
  if (!config.volumes.empty()) {
    Ordered& volumes = service["volumes"] = Ordered::array();
    for (const auto& volume : config.volumes) volumes.push_back(volume_entry(volume, bind_variables));
  }
  if (!config.env.empty()) {
    Ordered& environment = service["environment"] = Ordered::array();
    for (const auto& variable : config.env) environment.push_back(variable.name + "=${" + variable.name + "}");
  }
  if (config.command) service["command"] = *config.command;
  Ordered root = Ordered::object();
  root["services"]["app"] = std::move(service);
  return k8s::yaml_text(root);
}

std::string generate_override_yaml(const OverrideInputs& inputs) {
  const bool attached = inputs.network_mode == "managed" || inputs.network_mode == "external";
  Ordered services = Ordered::object();
  for (const auto& name : inputs.services) {
    if (services.contains(name)) continue;
    Ordered entry = Ordered::object();
    entry["labels"] = app_labels(inputs, true);
    if (!inputs.environment.empty()) {
      Ordered& environment = entry["environment"] = Ordered::object();
      for (const auto& [key, value] : inputs.environment) environment[key] = value;
    }
    if (inputs.network_mode == "host" || inputs.network_mode == "none") entry["network_mode"] = inputs.network_mode;
    if (attached) entry["networks"] = Ordered::array({"app"});
    services[name] = std::move(entry);
  }
  Ordered root = Ordered::object();
  root["services"] = std::move(services);
  if (!inputs.volumes.empty()) {
    Ordered& volumes = root["volumes"] = Ordered::object();
    for (const auto& name : inputs.volumes) volumes[name]["labels"] = app_labels(inputs, false);
  }
  if (inputs.network_mode == "managed") {
    Ordered& app = root["networks"]["app"];
    app["name"] = "tidewharf_" + inputs.project_name;
    app["labels"][kAppIdLabel] = inputs.app_id;
  } else if (inputs.network_mode == "external") {
    Ordered& app = root["networks"]["app"];
    app["external"] = true;
    if (inputs.external_network_name) app["name"] = *inputs.external_network_name;
  }
  return k8s::yaml_text(root);
}

}  // namespace tidewharf::core::apps
