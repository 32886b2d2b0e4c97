/*
 * Keeps the cancel senders of running streams in one locked table, each entry tagged with a
 * registration number from a shared counter. Registering stores the sender, and the entry leaves
 * the table when the stream unregisters itself, is cancelled by key or is swept up by the final
 * stop. Whoever removes an entry takes over its sender, so each sender leaves the table once. The
 * number lets a stream that ends late recognise that its key now belongs to another.
 */
#include "gui/streams/stream_registry.hpp"

namespace tidewharf::gui::streams {

namespace asio = boost::asio;
using core::streaming::CancelSender;

StreamKey build_stream_key(std::string scope, std::string id) { return {std::move(scope), std::move(id)}; }

StreamRegistry::StreamRegistry()
    : table_(std::make_shared<Table>()), next_registration_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

asio::awaitable<std::uint64_t> StreamRegistry::register_stream(StreamKey key, CancelSender cancel) {
  // Numbered before the lock is awaited, so numbers follow the calls.
  const std::uint64_t registration = next_registration_->fetch_add(1);
  // Declared outside the locked block so that the displaced stream's sender outlives the lock and
  // is fired after its release.
  std::optional<CancelSender> replaced;
  {
    auto guard = co_await table_->mutex.lock();
    auto [it, inserted] = table_->streams.try_emplace(std::move(key));
    // The old sender must be moved out before the next line overwrites the entry, or the earlier
    // stream could no longer be told to stop.
    if (!inserted) replaced.emplace(std::move(it->second.cancel));
    it->second = Entry{std::move(cancel), registration};
  }
  if (replaced) replaced->fire();
  co_return registration;
}

asio::awaitable<std::optional<std::uint64_t>> StreamRegistry::register_stream_if_free(StreamKey key,
                                                                                     CancelSender cancel) {
  auto guard = co_await table_->mutex.lock();
  if (table_->streams.contains(key)) co_return std::nullopt;
  // Taken after the test, so a refused call uses up no number.
  const std::uint64_t registration = next_registration_->fetch_add(1);
  table_->streams.emplace(std::move(key), Entry{std::move(cancel), registration});
  co_return registration;
}

asio::awaitable<std::optional<CancelSender>> StreamRegistry::unregister_stream(const StreamKey& key,
                                                                             std::uint64_t registration) {
  auto guard = co_await table_->mutex.lock();
  auto it = table_->streams.find(key);
  // The number guards the successor: if key K was registered as 0 and then as 1, a late unregister
  // with 0 finds 1 and leaves the entry alone.
  if (it == table_->streams.end() || it->second.registration != registration) co_return std::nullopt;
  CancelSender cancel = std::move(it->second.cancel);
  table_->streams.erase(it);
  co_return std::optional<CancelSender>(std::move(cancel));
}

asio::awaitable<bool> StreamRegistry::is_stream_registered(const StreamKey& key) {
  auto guard = co_await table_->mutex.lock();
  co_return table_->streams.contains(key);
}

asio::awaitable<void> StreamRegistry::cancel_stream(const StreamKey& key) {
  auto guard = co_await table_->mutex.lock();
  auto it = table_->streams.find(key);
  if (it == table_->streams.end()) co_return;
  CancelSender cancel = std::move(it->second.cancel);
  // With the entry gone, the stopped stream's own unregister gets none.
  table_->streams.erase(it);
  cancel.fire();
}

void StreamRegistry::spawn_task(const asio::any_io_executor& executor, asio::awaitable<void> task,
                                std::string name) const {
  tasks_.spawn(executor, std::move(task), std::move(name));
}

asio::awaitable<std::vector<std::string>> StreamRegistry::stop_all(std::chrono::milliseconds grace,
                                                                   std::chrono::milliseconds bound) {
  std::vector<CancelSender> stops;
  {
    auto guard = co_await table_->mutex.lock();
    for (auto& [key, entry] : table_->streams) stops.push_back(std::move(entry.cancel));
    table_->streams.clear();
  }
  // Fired outside the lock: a stopped stream's own end takes it.
  for (CancelSender& stop : stops) stop.fire();
  // Tasks that finish within the grace period give an empty list; otherwise the names come from
  // the forced stop.
  if (co_await tasks_.wait_idle(grace)) co_return std::vector<std::string>{};
  co_return co_await tasks_.stop(bound);
}

}  // namespace tidewharf::gui::streams
