#pragma once

#include <SQLiteCpp/Database.h>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/async/caller_completion.hpp"

namespace tidewharf::core::db {

// The worker could not run a job: it had stopped.
class DbWorkerError : public std::runtime_error {
 public:
  DbWorkerError() : std::runtime_error("database worker stopped") {}
};

namespace detail {

struct DbJob {
  virtual ~DbJob() = default;
  virtual void run(SQLite::Database& db) noexcept = 0;
  // The job will never run: the worker has stopped.
  virtual void abandon() noexcept = 0;
};

template <typename F>
using DbJobResult = std::invoke_result_t<F&, SQLite::Database&>;

// What a job hands back: its value (true for a job without one), unset when
// it threw.
template <typename F>
using DbJobValue = std::optional<std::conditional_t<std::is_void_v<DbJobResult<F>>, bool, DbJobResult<F>>>;

// What a job handed back: its exception, or its value.
template <typename F>
struct DbJobReply {
  std::exception_ptr error;
  DbJobValue<F> value;
};

// Runs the job and hands back its exception or its value.
template <typename F>
DbJobReply<F> run_db_job(F& fn, SQLite::Database& db) noexcept {
  DbJobReply<F> reply;
  try {
    if constexpr (std::is_void_v<DbJobResult<F>>) {
      fn(db);
      reply.value.emplace(true);
    } else {
      reply.value.emplace(fn(db));
    }
  } catch (...) {
    reply.error = std::current_exception();
  }
  return reply;
}

}  // namespace detail

// One thread that owns a database connection and runs the jobs posted to it
// one at a time, in order. Asynchronous code awaits run(job); start-up code,
// which has no event loop yet, calls run_blocking(job). A job is a callable
// taking SQLite::Database&; whatever it returns or throws is the reply.
class DbWorker {
 public:
  using Opener = std::function<SQLite::Database()>;

  // Starts the thread, which opens its connection with `open` (so the
  // connection never leaves it). Rethrows a failure of `open`.
  explicit DbWorker(Opener open);
  // A worker on the database file at `path`, opened with open_database.
  explicit DbWorker(const std::filesystem::path& path);
  // Runs the jobs already posted, then stops.
  ~DbWorker();
  DbWorker(const DbWorker&) = delete;
  DbWorker& operator=(const DbWorker&) = delete;

  // Jobs posted after stop() fail with DbWorkerError; the ones before it run.
  void stop();

  template <typename F>
  using Result = detail::DbJobResult<F>;

  // Runs `fn` on the worker and resumes the awaiting coroutine on its own
  // executor with the result, or rethrows what `fn` threw.
  template <typename F>
  boost::asio::awaitable<Result<F>> run(F fn);

  // The same for a thread without an event loop: blocks until the reply.
  template <typename F>
  Result<F> run_blocking(F fn);

  // Queues a job; after stop() the job is abandoned at once.
  void post(std::unique_ptr<detail::DbJob> job);

 private:
  void loop(Opener open, std::promise<void>& started);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<detail::DbJob>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// Runs the job through `worker` (the name the callers of the database use).
template <typename F>
boost::asio::awaitable<DbWorker::Result<F>> call_db_worker(DbWorker& worker, F fn) {
  auto op = worker.run(std::move(fn));
  co_return co_await std::move(op);
}

// ---- implementation ----

template <typename F>
boost::asio::awaitable<DbWorker::Result<F>> DbWorker::run(F fn) {
  using R = Result<F>;
  using Value = detail::DbJobValue<F>;

  auto initiate = [this](auto handler, F f) {
    using Handler = decltype(handler);
    struct AsyncJob final : detail::DbJob {
      AsyncJob(F f, Handler h) : fn(std::in_place, std::move(f)), completion(std::move(h)) {}
      void run(SQLite::Database& db) noexcept override {
        auto reply = detail::run_db_job(*fn, db);
        // What the job holds (the caller's executor, often) goes on this
        // thread before the caller is completed and the count falls.
        fn.reset();
        completion.complete(reply.error, std::move(reply.value));
      }
      void abandon() noexcept override {
        fn.reset();
        completion.complete(std::make_exception_ptr(DbWorkerError()), Value{});
      }
      std::optional<F> fn;
      async::CallerCompletion<Handler> completion;
    };
    post(std::make_unique<AsyncJob>(std::move(f), std::move(handler)));
  };

  // The operation is built outside the co_await expression: GCC 12 mishandles
  // temporaries inside one.
  auto op = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(std::exception_ptr, Value)>(
      std::move(initiate), boost::asio::use_awaitable, std::move(fn));
  Value value = co_await std::move(op);
  if constexpr (!std::is_void_v<R>) co_return std::move(*value);
}

template <typename F>
DbWorker::Result<F> DbWorker::run_blocking(F fn) {
  using R = Result<F>;
  using Value = detail::DbJobValue<F>;
  struct BlockingJob final : detail::DbJob {
    explicit BlockingJob(F f) : fn(std::move(f)) {}
    void run(SQLite::Database& db) noexcept override {
      auto answer = detail::run_db_job(fn, db);
      if (answer.error) {
        reply.set_exception(answer.error);
      } else {
        reply.set_value(std::move(answer.value));
      }
    }
    void abandon() noexcept override { reply.set_exception(std::make_exception_ptr(DbWorkerError())); }
    F fn;
    std::promise<Value> reply;
  };
  auto job = std::make_unique<BlockingJob>(std::move(fn));
  std::future<Value> reply = job->reply.get_future();
  post(std::move(job));
  Value value = reply.get();
  if constexpr (!std::is_void_v<R>) return std::move(*value);
}

}  // namespace tidewharf::core::db
