#pragma once

// The kinds the stand-in serves and the discovery documents made from them.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tidewharf::testing::kube_api {

struct Resource {
  std::string group;  // "" for the core group
  std::string version;
  std::string plural;
  std::string singular;
  std::string kind;
  bool namespaced = true;
  std::vector<std::string> short_names;
  std::vector<std::string> subresources;  // "status", "scale", "log"...
  // Kinds that are only posted to (access reviews) keep nothing.
  bool create_only = false;
  // Served because a CustomResourceDefinition asks for it.
  bool custom = false;

  std::string group_version() const { return group.empty() ? version : group + "/" + version; }
  // "pods", "deployments.apps": the resource as messages name it.
  std::string qualified() const { return group.empty() ? plural : plural + "." + group; }
};

class ResourceTable {
 public:
  // The built-in kinds.
  ResourceTable();

  const Resource* find(const std::string& group, const std::string& version,
                       const std::string& plural) const;
  // The served kind of a group with this `kind` name (any version).
  const Resource* find_kind(const std::string& group, const std::string& kind) const;
  std::vector<const Resource*> all() const;
  // Whether any kind of that group and plural is in the table, served or not.
  bool knows(const std::string& group, const std::string& plural) const;

  void add(Resource resource);
  void remove_group_version(const std::string& group, const std::string& version);
  void remove_custom();
  void set_metrics(bool served) { metrics_ = served; }
  bool metrics() const { return metrics_; }
  // Which version of a group a client should use; the first one otherwise.
  void set_preferred(const std::string& group, const std::string& version) {
    preferred_[group] = version;
  }

  nlohmann::json version_document() const;
  nlohmann::json core_versions() const;                                // /api
  nlohmann::json groups() const;                                       // /apis
  std::optional<nlohmann::json> group(const std::string& name) const;  // /apis/G
  std::optional<nlohmann::json> resources(const std::string& group,
                                          const std::string& version) const;  // /api/v1, /apis/G/V

 private:
  bool served(const Resource& r) const;
  std::vector<std::string> versions_of(const std::string& group) const;
  nlohmann::json group_entry(const std::string& name) const;

  std::vector<Resource> resources_;
  std::map<std::string, std::string> preferred_;
  bool metrics_ = true;
};

}  // namespace tidewharf::testing::kube_api
