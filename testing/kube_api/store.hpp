#pragma once

// The objects of the stand-in cluster. One resourceVersion counter for all
// of them, names checked as a real server checks them, and nothing done on
// its own: no defaulting beyond what the API itself sets, no controllers.

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>

#include "testing/kube_api/selectors.hpp"

namespace tidewharf::testing::kube_api {

struct Resource;

struct ListOptions {
  Selector labels;
  Selector fields;
  std::uint64_t limit = 0;  // 0: all
  std::string continue_token;
};

// What changed, for the watchers.
enum class Change { Added, Modified, Deleted };
// (group, plural, what, the object as it is now or was last)
using ChangeListener =
    std::function<void(const std::string&, const std::string&, Change, const nlohmann::json&)>;

class Store {
 public:
  std::uint64_t revision() const { return revision_; }

  std::optional<nlohmann::json> get(const Resource& r, const std::string& ns,
                                    const std::string& name) const;
  // Throws NotFound instead of answering none.
  nlohmann::json fetch(const Resource& r, const std::string& ns, const std::string& name) const;
  // The object as stored: name (or generateName) checked, namespace present,
  // the API's own metadata set. `dry_run` checks and answers without storing.
  nlohmann::json create(const Resource& r, const std::string& ns, nlohmann::json object,
                        bool dry_run = false);
  // A stale metadata.resourceVersion is a Conflict.
  nlohmann::json replace(const Resource& r, const std::string& ns, const std::string& name,
                         nlohmann::json object, bool dry_run = false);
  // The object as it was; a namespace takes what is in it along.
  nlohmann::json remove(const Resource& r, const std::string& ns, const std::string& name,
                        bool dry_run = false);
  // A List of the kind ("" namespace: all), with "continue" set when limited.
  nlohmann::json list(const Resource& r, const std::string& ns, const ListOptions& options) const;

  // Removes, quietly, every object of the kinds (group, plural) the test picks.
  void remove_kinds_if(const std::function<bool(const std::string&, const std::string&)>& pick);
  std::uint64_t compacted() const { return compacted_; }

  // Continue tokens handed out so far answer 410 from now on.
  void compact();
  void clear();
  void set_listener(ChangeListener listener) { listener_ = std::move(listener); }

 private:
  // (group, plural, namespace, name)
  using Key = std::tuple<std::string, std::string, std::string, std::string>;
  Key key(const Resource& r, const std::string& ns, const std::string& name) const;
  void notify(const std::string& group, const std::string& plural, Change change,
              const nlohmann::json& object) const;
  void require_namespace(const Resource& r, const std::string& ns) const;

  std::map<Key, nlohmann::json> objects_;
  std::uint64_t revision_ = 1;
  std::uint64_t compacted_ = 0;
  ChangeListener listener_;
};

// The current time as the API writes it ("2026-01-02T03:04:05Z").
std::string api_time_now();

}  // namespace tidewharf::testing::kube_api
