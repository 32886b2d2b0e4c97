/*
 * Runs database jobs on one thread that opens, uses and closes its own connection. Construction
 * waits for the opening to succeed or fail. After that, jobs pass through a queue which shares one
 * mutex with the stop flag.
 */
#include "core/db/worker.hpp"

#include "core/db/pragmas.hpp"
#include "core/db/statement_cache.hpp"

namespace tidewharf::core::db {

DbWorker::DbWorker(Opener open) {
  std::promise<void> started;
  std::future<void> opened = started.get_future();
  thread_ = std::thread([this, open = std::move(open), started = std::move(started)]() mutable {
    loop(std::move(open), started);
  });
  try {
    opened.get();
  } catch (...) {
    // The destructor does not run when a constructor throws, and destroying a joinable std::thread
    // would end the process.
    thread_.join();
    throw;
  }
}

DbWorker::DbWorker(const std::filesystem::path& path) : DbWorker([path] { return open_database(path); }) {}

DbWorker::~DbWorker() { stop(); }

void DbWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DbWorker::post(std::unique_ptr<detail::DbJob> job) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      queue_.push_back(std::move(job));
      job = nullptr;
    }
  }
  // Abandoning completes the caller's reply, so it happens after the lock is released.
  if (job) {
    job->abandon();
    return;
  }
  wake_.notify_one();
}

void DbWorker::loop(Opener open, std::promise<void>& started) {
  std::optional<SQLite::Database> db;
  try {
    db.emplace(open());
  } catch (...) {
    started.set_exception(std::current_exception());
    return;
  }
  // Declared after the connection, so that its statements are finalized
  // before the connection closes.
  StatementCache statements(*db);
  started.set_value();
  for (;;) {
    std::unique_ptr<detail::DbJob> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Empty here means stopping; jobs queued before the stop are run first.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job->run(*db);
  }
}

}  // namespace tidewharf::core::db
