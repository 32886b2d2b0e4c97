#pragma once

// The live event view's producer: the events of one scope, listed and then
// watched, handed on as "batch" messages at most every 200 ms, so a burst
// (the first list of a busy cluster) reaches the front-end as a few
// messages. Its first failure ends it with "failed to watch k8s events: ".

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "core/error/core_api_error.hpp"
#include "core/k8s/api/kube_client.hpp"
#include "core/streaming/stream_event.hpp"
#include "gui/commands/k8s/records.hpp"
#include "gui/streams/stream_registry.hpp"

namespace tidewharf::gui::commands::k8s {

inline constexpr std::chrono::milliseconds kEventFlushPeriod{200};

// The Event objects the watch reads, one per call; whatever it throws is
// the watch's failure.
using EventSource = std::function<boost::asio::awaitable<nlohmann::json>()>;

class K8sEventWatch {
 public:
  using Result = core::streaming::StreamResult<K8sEventMessage, core::error::CoreApiError>;

  // The source is read ahead of the flush timer by a task of `owner`'s, so
  // the program's exit stops and awaits it with the other stream tasks.
  K8sEventWatch(EventSource source, std::shared_ptr<streams::StreamRegistry> owner,
                std::chrono::milliseconds period = kEventFlushPeriod);
  K8sEventWatch(K8sEventWatch&&) noexcept = default;
  K8sEventWatch& operator=(K8sEventWatch&&) = delete;
  // Stops the reading task and drops the rows not yet handed on.
  ~K8sEventWatch();

  // The next batch, or the failure; none after the failure. Every way the
  // reading ends (a thrown failure of any type, the task stopped from
  // outside) is a failure.
  boost::asio::awaitable<std::optional<Result>> next();

  struct Reader;

 private:
  std::shared_ptr<Reader> reader_;
  std::shared_ptr<streams::StreamRegistry> owner_;
  std::chrono::milliseconds period_;
  std::optional<boost::asio::steady_timer> timer_;
  std::chrono::steady_clock::time_point next_tick_;
  std::vector<core::k8s::K8sEventSummary> rows_;
  bool done_ = false;
};

// Lazily started: nothing is sent before the first next(). `ns` none for
// every namespace; the text is used as given otherwise.
K8sEventWatch watch_k8s_events_task(core::k8s::api::KubeClient client, std::optional<std::string> ns,
                                    std::shared_ptr<streams::StreamRegistry> owner);

}  // namespace tidewharf::gui::commands::k8s
