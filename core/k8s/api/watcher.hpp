#pragma once

// List-then-watch of one kind: every object of the list (read in pages),
// then every object added or changed afterwards, from one watch request
// after the other. A watch the server ends is opened again from the last
// version seen; a version the server no longer keeps (410 Gone, as a
// status, an ERROR event or an expired page token) lists again, so the
// objects come again. Deletions are not reported.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/k8s/api/kube_client.hpp"
#include "core/k8s/api/line_reader.hpp"
#include "core/k8s/api/request_path.hpp"
#include "core/k8s/client.hpp"

namespace tidewharf::core::k8s::api {

struct WatchSettings {
  ListParams selection;  // its selectors only; limit and version are the watcher's
  std::uint32_t page_size = 500;
  // Each watch request asks the server to end it after this long, below
  // the client's read time-out, so a quiet scope is reopened rather than
  // timed out.
  std::uint32_t timeout_seconds = 290;
};

class Watcher {
 public:
  // Nothing is sent before the first next().
  Watcher(KubeClient client, ResourceType type, std::optional<std::string> ns, WatchSettings settings = {});

  // The next applied object. It does not end on its own; throws KubeError
  // for a refused request, a cut connection, another error status or a
  // line that is not a watch event. Dropping the watcher closes its request.
  boost::asio::awaitable<nlohmann::json> next();

 private:
  boost::asio::awaitable<void> read_page();
  boost::asio::awaitable<void> open_watch();
  // An object out of one watch line, or none (a deletion, a bookmark, the
  // end of a version the server dropped).
  std::optional<nlohmann::json> take_event(const std::string& line);
  void restart_list();

  KubeClient client_;
  ResourceType type_;
  std::optional<std::string> ns_;
  WatchSettings settings_;
  std::deque<nlohmann::json> ready_;
  bool listing_ = true;
  std::optional<std::string> continue_token_;
  std::string version_;
  std::optional<KubeLineReader> lines_;
};

}  // namespace tidewharf::core::k8s::api
