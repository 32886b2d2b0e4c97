/*
 * Keeps a map from task id to abort callback, with one mutex guarding the map and the closed flag.
 * Starting a task adds its entry, and the completion handler removes it and signals a one-slot
 * channel when the map becomes empty. A stop calls close_and_abort first, then wait_empty, which
 * sleeps on that channel or a deadline and trusts only the map's size.
 */
#include "gui/local_domain_proxy/connections.hpp"

#include <exception>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/logging.hpp"

namespace tidewharf::gui::local_domain_proxy {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

ProxyConnections::ProxyConnections(asio::any_io_executor executor) : changed_(std::move(executor), 1) {}

bool ProxyConnections::spawn_tracked(const asio::any_io_executor& executor, asio::awaitable<void> task,
                                     Abort abort) {
  std::lock_guard lock(mutex_);
  // Tested under the mutex that close_and_abort holds while it closes and copies, so a task is
  // either refused here or has its abort called there.
  if (closed_) return false;
  const std::uint64_t id = next_id_++;
  tasks_[id] = std::move(abort);
  // Held across the start, so the entry is stored before the task can end.
  asio::co_spawn(executor, std::move(task), [self = shared_from_this(), id](std::exception_ptr failure) {
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        platform::module_logger("tidewharf_lib::local_domain_proxy")
            ->warn("Local Domain proxy connection task failed: {}", e.what());
      } catch (...) {
        platform::module_logger("tidewharf_lib::local_domain_proxy")
            ->warn("Local Domain proxy connection task failed: unknown failure");
      }
    }
    self->remove(id);
  });
  return true;
}

void ProxyConnections::remove(std::uint64_t id) {
  bool empty = false;
  {
    std::lock_guard lock(mutex_);
    tasks_.erase(id);
    empty = tasks_.empty();
  }
  // A full slot makes this send fail harmlessly: a wake-up is already pending.
  if (empty) changed_.try_send(boost::system::error_code{});
}

void ProxyConnections::close_and_abort() {
  std::vector<Abort> aborts;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Copied so the aborts run unlocked: one that led to remove() on this thread would otherwise
    // lock the mutex twice.
    for (const auto& entry : tasks_) aborts.push_back(entry.second);
  }
  for (const Abort& abort : aborts) abort();
}

bool ProxyConnections::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t ProxyConnections::size() {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

asio::awaitable<bool> ProxyConnections::wait_empty(std::chrono::milliseconds limit) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer deadline(executor, limit);
  // A wake-up may be left from an earlier emptying, so the size is checked again each round, while
  // the single deadline spans all rounds.
  while (size() != 0) {
    auto woken = changed_.async_receive(asio::as_tuple(asio::use_awaitable));
    auto timed = deadline.async_wait(asio::as_tuple(asio::use_awaitable));
    auto first = co_await (std::move(woken) || std::move(timed));
    if (first.index() == 1) break;
  }
  co_return size() == 0;
}

}  // namespace tidewharf::gui::local_domain_proxy
