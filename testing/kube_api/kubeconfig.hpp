#pragma once

// The kubeconfig files the stand-in writes, one per way of reaching it.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tidewharf::testing::kube_api {

struct ClusterEntry {
  std::string server;
  std::optional<std::string> ca_file;
  std::optional<std::string> ca_data;  // PEM, written base64
  std::optional<std::string> tls_server_name;
  std::optional<std::string> proxy_url;
  bool insecure = false;
};

struct UserEntry {
  std::optional<std::string> token;
  std::optional<std::string> cert_file;
  std::optional<std::string> key_file;
  std::optional<std::string> cert_data;  // PEM, written base64
  std::optional<std::string> key_data;
  nlohmann::json exec;  // the exec plugin block when set
};

// A config whose one context "standin" joins the cluster and the user of
// that name; either part may be left out (for a file of a two-file set).
nlohmann::json kubeconfig_document(const std::optional<ClusterEntry>& cluster,
                                   const std::optional<UserEntry>& user);

}  // namespace tidewharf::testing::kube_api
