#pragma once

// One open watch: the events of one kind (in one namespace, through its
// selectors) as lines of JSON, until its time is up.

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "testing/kube_api/resources.hpp"
#include "testing/kube_api/selectors.hpp"
#include "testing/kube_api/stream.hpp"

namespace tidewharf::testing::kube_api {

struct WatchOptions {
  std::string ns;  // "" for every namespace
  Selector labels;
  Selector fields;
  bool table = false;                                             // objects as Tables (as=Table)
  std::string include;                                            // includeObject for those
  bool bookmarks = false;                                         // allowWatchBookmarks
  std::optional<std::chrono::steady_clock::time_point> deadline;  // timeoutSeconds
};

class Watch : public ResponseStream {
 public:
  Watch(Resource resource, WatchOptions options)
      : resource_(std::move(resource)), options_(std::move(options)) {}

  // Queues the event when it is of this watch's kind and selection.
  void offer(const std::string& group, const std::string& plural, const std::string& type,
             const nlohmann::json& object);
  void bookmark(std::uint64_t revision);
  // Queues an ERROR event with the Status and ends the watch.
  void fail(const nlohmann::json& status);
  std::string poll(bool& done) override;

 private:
  void queue(const std::string& type, const nlohmann::json& object);

  const Resource resource_;
  const WatchOptions options_;
  std::mutex mutex_;
  std::string pending_;
  bool ended_ = false;
};

}  // namespace tidewharf::testing::kube_api
