#pragma once

// The events of one object, picked by name, kind and uid, for the desktop
// program's event panel (no RPC method reads them this way).

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "core/k8s/api/kube_client.hpp"
#include "core/k8s/event.hpp"

namespace tidewharf::core::k8s {

// One unpaged list of the namespace's events whose involved object has the
// name, kind and uid, each value escaped in the selector so that none adds
// a term of its own; rows in the API's order. Throws CoreApiError Other.
boost::asio::awaitable<std::vector<K8sEventSummary>> list_k8s_resource_events(api::KubeClient client, std::string ns,
                                                                              std::string name, std::string kind,
                                                                              std::string uid);

}  // namespace tidewharf::core::k8s
