/*
 * Builds a kubeconfig as JSON from an optional cluster and an optional user. Both entries and the
 * context share one name, which is what links them, even when the two halves come from separate
 * files.
 */
#include "testing/kube_api/kubeconfig.hpp"

#include "platform/base64.hpp"

namespace tidewharf::testing::kube_api {
namespace {

// An absent value leaves its key out altogether, while a present but empty string is still
// written. Values for the "-data" keys go in as PEM and are encoded here, so callers must not
// encode them first.
void put(nlohmann::json& into, const char* key, const std::optional<std::string>& value,
         bool base64 = false) {
  if (value) into[key] = base64 ? platform::encode_base64(*value) : *value;
}

}  // namespace

nlohmann::json kubeconfig_document(const std::optional<ClusterEntry>& cluster,
                                   const std::optional<UserEntry>& user) {
  nlohmann::json config = {{"apiVersion", "v1"},
                           {"kind", "Config"},
                           {"preferences", nlohmann::json::object()},
                           {"clusters", nlohmann::json::array()},
                           {"users", nlohmann::json::array()},
                           {"contexts", nlohmann::json::array()}};
  // The context and current-context come with the cluster, so a file with just the user selects
  // nothing by itself and relies on a cluster file that names the same user.
  if (cluster) {
    nlohmann::json c = {{"server", cluster->server}};
    put(c, "certificate-authority", cluster->ca_file);
    put(c, "certificate-authority-data", cluster->ca_data, true);
    put(c, "tls-server-name", cluster->tls_server_name);
    put(c, "proxy-url", cluster->proxy_url);
    if (cluster->insecure) c["insecure-skip-tls-verify"] = true;
    config["clusters"].push_back({{"name", "standin"}, {"cluster", c}});
    config["contexts"].push_back(
        {{"name", "standin"},
         {"context", {{"cluster", "standin"}, {"user", "standin"}, {"namespace", "default"}}}});
    config["current-context"] = "standin";
  }
  if (user) {
    nlohmann::json u = nlohmann::json::object();
    put(u, "token", user->token);
    put(u, "client-certificate", user->cert_file);
    put(u, "client-key", user->key_file);
    put(u, "client-certificate-data", user->cert_data, true);
    put(u, "client-key-data", user->key_data, true);
    // A default-constructed JSON value is null, which serves as "not set" for the exec block.
    if (!user->exec.is_null()) u["exec"] = user->exec;
    config["users"].push_back({{"name", "standin"}, {"user", u}});
  }
  return config;
}

}  // namespace tidewharf::testing::kube_api
