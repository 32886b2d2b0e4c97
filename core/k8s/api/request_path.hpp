#pragma once

// Request targets of the Kubernetes API. Every name taken from a caller is
// one path segment, checked and percent-encoded here: a server cleans
// "namespaces//x" into "namespaces/x" and resolves "..", so a segment that
// is empty, "." or "..", or holds "/" or "%", would reach another object.
// Such a request is refused before it is sent.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidewharf::core::k8s::api {

// One kind of object on the API: group "" is the core group.
struct ResourceType {
  std::string group;
  std::string version;
  std::string plural;
  bool namespaced = true;
};

// The value as one encoded path segment; throws KubeError (BuildRequest)
// when it cannot be one. `what` names it in the empty case ("name").
std::string path_segment(std::string_view value, std::string_view what);

// "/api/v1" or "/apis/{group}/{version}".
std::string group_version_path(std::string_view group, std::string_view version);

// The collection ("ns" given for a namespaced list of one namespace) or,
// with a name, one object and optionally its subresource.
std::string resource_path(const ResourceType& type, const std::optional<std::string>& ns,
                          const std::optional<std::string>& name = std::nullopt,
                          std::string_view subresource = {});

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// "?k=v&..." with every key and value encoded; empty for no parameters.
std::string query_string(const QueryParams& params);

// Percent-encodes every byte outside the unreserved set.
std::string percent_encode(std::string_view text);

}  // namespace tidewharf::core::k8s::api
