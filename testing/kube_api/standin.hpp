#pragma once

// A Kubernetes API server for the tests: the API over TLS from a certificate
// authority made for the run, the objects in memory, and a control side
// (these calls, and the same over a plain-HTTP loopback port) through which
// a test seeds the cluster and scripts what the server does.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "testing/kube_api/api.hpp"
#include "testing/kube_api/faults.hpp"
#include "testing/kube_api/request_log.hpp"

namespace tidewharf::testing::kube_api {

struct StandinOptions {
  // Where the certificates and kubeconfig files go; the folder must exist.
  std::filesystem::path dir;
  // YAML files whose objects are there from the start and after reset().
  std::vector<std::filesystem::path> seeds;
};

// The kubeconfig files written into the folder, "kubeconfig-<way>":
//   token          the authority's file and the admin's bearer token
//   token-data     the same with the authority inline
//   cert           client certificate and key files of "cert-user" (group "testers")
//   cert-data      the same inline
//   tls-server-name the server checked under the name "standin.test"
//   insecure       no authority, the server's certificate not checked
//   wrong-ca       an authority that did not sign the server's certificate
//   wrong-token    a token the server does not know
//   split-cluster, split-user  a two-file set: KUBECONFIG=<cluster>:<user>
//   exec-v1beta1, exec-v1  an exec plugin ("exec-user", group "execs")
//   proxy          through the stand-in's CONNECT proxy
class KubeApiStandin {
 public:
  explicit KubeApiStandin(StandinOptions options);
  ~KubeApiStandin();
  KubeApiStandin(const KubeApiStandin&) = delete;
  KubeApiStandin& operator=(const KubeApiStandin&) = delete;

  // Writes the files and starts serving; throws when it cannot.
  void start();
  // Stops serving and removes the files it wrote.
  void stop();
  // Back to the start: the built-in namespaces and the seed files' objects,
  // the built-in kinds, the admin token only.
  void reset();

  std::uint16_t port() const;
  std::uint16_t control_port() const;
  std::string server_url() const;
  std::filesystem::path kubeconfig(const std::string& way) const;
  const std::string& admin_token() const;

  // Stores an object as a create would (its apiVersion and kind say where).
  nlohmann::json seed(const nlohmann::json& object);
  void seed_yaml(const std::string& text);
  // ("" for the core group, "pods", namespace or "", name)
  std::optional<nlohmann::json> object(const std::string& group, const std::string& plural,
                                       const std::string& ns, const std::string& name);
  void add_token(const std::string& token, const std::string& user,
                 const std::vector<std::string>& groups);
  // Every continue token handed out so far, and every watch from a
  // resourceVersion before now, answers 410 Expired.
  void expire_continue_tokens();
  // The API's own control calls: deny rules, container logs, refused
  // evictions, metrics on or off, discovery edits, bookmarks, port mapping.
  Api& api();

  // Faults on the requests they match, first added first.
  void add_fault(Fault fault);
  void clear_faults();
  // Every API request since the start or the last clear.
  std::vector<RequestRecord> requests() const;
  void clear_requests();
  int highest_in_flight() const;

  // The CONNECT proxy the "proxy" kubeconfig goes through, and the
  // "host:port" of every tunnel it opened.
  std::uint16_t proxy_port() const;
  std::vector<std::string> proxy_targets() const;

  // How often the exec plugin ran; a rotation makes the server forget the
  // token it handed out and the plugin hand out a new one.
  int exec_plugin_runs() const;
  void rotate_exec_token();

  // Exec and port-forward speak v4.channel.k8s.io over WebSocket. Exec runs
  // the command (as given, no shell) in a scratch folder of the pod's
  // container below the folder; port-forward reaches the pod's port on
  // loopback (api().forward_port maps it elsewhere).

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tidewharf::testing::kube_api
