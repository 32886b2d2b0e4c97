#pragma once

// The live event view's producer: the events of one scope, listed and then
// watched, handed on as "batch" messages at most every 200 ms, so a burst
// (the first list of a busy cluster) reaches the front-end as a few
// messages. Its first failure ends it with "failed to watch k8s events: ".

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/error/core_api_error.hpp"
#include "core/k8s/api/watcher.hpp"
#include "core/streaming/stream_event.hpp"
#include "gui/commands/k8s/records.hpp"

namespace tidewharf::gui::commands::k8s {

inline constexpr std::chrono::milliseconds kEventFlushPeriod{200};

class K8sEventWatch {
 public:
  using Result = core::streaming::StreamResult<K8sEventMessage, core::error::CoreApiError>;

  explicit K8sEventWatch(core::k8s::api::Watcher watcher, std::chrono::milliseconds period = kEventFlushPeriod);
  K8sEventWatch(K8sEventWatch&&) noexcept = default;
  K8sEventWatch& operator=(K8sEventWatch&&) = delete;
  // Closes the watch and drops the rows not yet handed on.
  ~K8sEventWatch();

  // The next batch, or the failure; none after the failure.
  boost::asio::awaitable<std::optional<Result>> next();

  struct Reader;

 private:
  std::shared_ptr<Reader> reader_;
  std::chrono::milliseconds period_;
  std::optional<boost::asio::steady_timer> timer_;
  std::chrono::steady_clock::time_point next_tick_;
  std::vector<core::k8s::K8sEventSummary> rows_;
  bool done_ = false;
};

// Lazily started: nothing is sent before the first next(). `ns` none for
// every namespace; the text is used as given otherwise.
K8sEventWatch watch_k8s_events_task(core::k8s::api::KubeClient client, std::optional<std::string> ns);

}  // namespace tidewharf::gui::commands::k8s
