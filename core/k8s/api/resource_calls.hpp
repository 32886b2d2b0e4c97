#pragma once

// The requests of the Kubernetes API in its own terms: get, list, create,
// replace, patch, delete, a pod's log and discovery. Every name goes into
// the path through request_path.hpp, so an unusable one is refused before
// anything is sent.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/k8s/api/kube_client.hpp"
#include "core/k8s/api/request_path.hpp"
#include "core/k8s/client.hpp"

namespace tidewharf::core::k8s::api {

struct WriteOptions {
  std::optional<std::string> field_manager;
  bool dry_run = false;
};

enum class PatchKind { Merge, Strategic, Json, Apply };

struct PatchOptions {
  std::optional<std::string> field_manager;  // required by Apply
  bool force = false;                        // Apply only
  bool dry_run = false;
};

struct DeleteOptions {
  std::optional<std::string> propagation_policy;  // "Foreground", "Background", "Orphan"
  std::optional<std::int64_t> grace_period_seconds;
  bool dry_run = false;
};

// The content type of a patch kind.
std::string_view patch_content_type(PatchKind kind);

boost::asio::awaitable<nlohmann::json> get_object(KubeClient client, ResourceType type,
                                                  std::optional<std::string> ns, std::string name);

// One page: `ns` none for every namespace (or a cluster-scoped kind).
boost::asio::awaitable<nlohmann::json> list_objects(KubeClient client, ResourceType type,
                                                    std::optional<std::string> ns, ListParams params,
                                                    std::optional<std::string> continue_token = std::nullopt);

boost::asio::awaitable<nlohmann::json> create_object(KubeClient client, ResourceType type,
                                                     std::optional<std::string> ns, nlohmann::json object,
                                                     WriteOptions options = {});

boost::asio::awaitable<nlohmann::json> replace_object(KubeClient client, ResourceType type,
                                                      std::optional<std::string> ns, std::string name,
                                                      nlohmann::json object, WriteOptions options = {});

boost::asio::awaitable<nlohmann::json> patch_object(KubeClient client, ResourceType type,
                                                    std::optional<std::string> ns, std::string name, PatchKind kind,
                                                    std::string patch, PatchOptions options = {});

// The deleted object, or the Status the server answers with.
boost::asio::awaitable<nlohmann::json> delete_object(KubeClient client, ResourceType type,
                                                     std::optional<std::string> ns, std::string name,
                                                     DeleteOptions options = {});

// A policy/v1 Eviction of the pod, its delete options holding only the
// grace period when one is given.
boost::asio::awaitable<nlohmann::json> evict_pod(KubeClient client, std::string ns,
                                                 std::string name,
                                                 std::optional<std::uint32_t> grace_period_seconds);

// A pod's log as the server sends it (bytes, maybe cut by limitBytes).
boost::asio::awaitable<std::string> fetch_pod_log(KubeClient client, std::string ns, std::string pod,
                                                  QueryParams params);

// The same opened as a stream, its status awaited. `quiet_allowed`: each
// read waits without end (a followed log may say nothing for hours);
// otherwise the client's read time-out holds.
boost::asio::awaitable<KubeBodyStream> stream_pod_log(KubeClient client, std::string ns, std::string pod,
                                                      QueryParams params, bool quiet_allowed);

// A discovery document: "/api", "/apis", "/api/v1" or "/apis/{group}/{version}".
boost::asio::awaitable<nlohmann::json> discovery(KubeClient client, std::string group, std::string version);
boost::asio::awaitable<nlohmann::json> discovery_root(KubeClient client, bool groups);

}  // namespace tidewharf::core::k8s::api
