#pragma once

// The tracker of the proxy's own background tasks (one per backend
// connection, one per upgraded pair), so that a stop can refuse new ones,
// end the running ones and wait until none is left.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

namespace tidewharf::gui::local_domain_proxy {

class ProxyConnections : public std::enable_shared_from_this<ProxyConnections> {
 public:
  // Ends a tracked task from outside: closes what it waits on.
  using Abort = std::function<void()>;

  explicit ProxyConnections(boost::asio::any_io_executor executor);

  // Starts `task` on `executor` under a fresh id unless the tracker is
  // closed; a refused task is dropped unrun and false returned. The entry
  // goes when the task ends; a task that throws is logged.
  bool spawn_tracked(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task, Abort abort);

  // Refuses every later task and ends the running ones.
  void close_and_abort();
  bool closed();
  std::size_t size();

  // Until no task is left, at most `limit`; true when none is left.
  boost::asio::awaitable<bool> wait_empty(std::chrono::milliseconds limit);

 private:
  void remove(std::uint64_t id);

  std::mutex mutex_;
  std::map<std::uint64_t, Abort> tasks_;
  std::uint64_t next_id_ = 0;
  bool closed_ = false;
  // Holds at most one wake-up, so the removal of the last entry is never
  // missed by a stop that starts waiting just after.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> changed_;
};

}  // namespace tidewharf::gui::local_domain_proxy
