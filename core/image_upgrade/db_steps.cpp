/*
 * Turns each database operation of the periodic run into one job for the database worker, along
 * one of two paths. Reads go through run_db_step, which spawns the job apart from the step that
 * waits for it, so the wait can end on cancellation. Writes go through run_db_write, which takes
 * no cancel token and awaits the job directly. On both paths a failure of the worker becomes a
 * Database error, while an exception thrown by the work itself passes through unchanged.
 */
#include "core/image_upgrade/db_steps.hpp"

#include <exception>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/async/spawn.hpp"
#include "core/db/worker.hpp"
#include "core/image_upgrade/credentials.hpp"
#include "core/image_upgrade/repository.hpp"

namespace tidewharf::core::image_upgrade {
namespace asio = boost::asio;

namespace {

constexpr const char* kNoDbWorker = "database worker unavailable";

// The worker's answer to one reading job, kept by whoever outlives the
// other: the waiting step or the job.
template <class T>
struct DbStepReply {
  // Exactly one of value and error is set by the time answered fires.
  std::optional<T> value;
  std::exception_ptr error;
  // A cancel token used as a one-time signal: cancelling it means the answer is ready to read.
  async::CancelToken answered;
};

// Only the worker's own failure is translated: "database worker stopped" comes out as "database:
// db worker: database worker stopped". Anything else leaves as it was thrown.
void rethrow_step_error(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const db::DbWorkerError& e) {
    throw db_worker_failure(e);
  }
}

// Owns everything it uses: it may outlive the step that waited for it.
template <class F, class R>
asio::awaitable<void> answer_db_step(DbPool pool, F work, std::shared_ptr<DbStepReply<R>> reply) {
  try {
    auto op = pool->run(std::move(work));
    reply->value.emplace(co_await std::move(op));
  } catch (...) {
    // Handed to the waiting step, which rethrows it.
    reply->error = std::current_exception();
  }
  // Comes last and after success and failure alike. The waiting step reads the reply as soon as it
  // wakes, and without the signal it would wait until the run is cancelled.
  reply->answered.cancel();
}

// Hands the work to the worker and waits for its answer or the run's
// cancellation, whichever comes first. A job already handed over is not
// withdrawn: it finishes on the worker and its answer goes nowhere.
template <class F>
asio::awaitable<db::DbWorker::Result<F>> run_db_step(async::CancelToken cancel, DbPool pool, F work) {
  using namespace asio::experimental::awaitable_operators;
  using R = db::DbWorker::Result<F>;
  // The body starts when the step is awaited, so a null pool fails there and not at the call that
  // creates the step.
  if (!pool) throw ImageUpgradeError::database(std::string("db worker: ") + kNoDbWorker);
  auto reply = std::make_shared<DbStepReply<R>>();
  const auto executor = co_await asio::this_coro::executor;
  async::spawn_logged(executor, answer_db_step(std::move(pool), std::move(work), reply), "image upgrade database step");
  // The order of the operands gives the index its meaning: 0 is the cancellation, 1 the answer.
  auto either = cancel.wait() || reply->answered.wait();
  const auto woke = co_await std::move(either);
  // A cancelled step must leave the reply alone, since the job may still be filling it.
  if (woke.index() == 0) throw ImageUpgradeError::cancelled();
  if (reply->error) rethrow_step_error(reply->error);
  co_return std::move(*reply->value);
}

// A writing job: awaited to its end whatever happens to the run.
template <class F>
asio::awaitable<db::DbWorker::Result<F>> run_db_write(DbPool pool, F work) {
  if (!pool) throw ImageUpgradeError::database(std::string("db worker: ") + kNoDbWorker);
  try {
    auto op = pool->run(std::move(work));
    // A failure of the job surfaces at this co_await, so it has to stay inside the try.
    co_return co_await std::move(op);
  } catch (const db::DbWorkerError& e) {
    throw db_worker_failure(e);
  }
}

void record_check_result(SQLite::Database& db, const std::string& id, const CheckOutcome& o, UtcTime checked_at) {
  // The history row is written first. A watch update that then throws, as with an overflowing
  // retry_after_seconds, leaves the check on record.
  in_one_commit(db, "record check result", [&] {
    // The row starts as not notified; the mark is set later by mark_notified_on_db, once a message
    // was delivered.
    insert_check_history(db, id, CheckTrigger::Scheduled, o, checked_at, false);
    update_subscription_last_check(db, id, o, checked_at);
    // After an error or an available update the cursor stays, so a digest that was already
    // announced is not announced again.
    if (o.status == ImageUpgradeStatus::UpToDate) clear_last_notified(db, id);
  });
}

}  // namespace

ImageUpgradeError db_worker_failure(const std::exception& e) {
  return ImageUpgradeError::database(std::string("db worker: ") + e.what());
}

asio::awaitable<std::vector<ImageUpgradeWatch>> load_watches_on_db(async::CancelToken cancel, DbPool pool) {
  auto step = run_db_step(std::move(cancel), std::move(pool), [](SQLite::Database& db) { return list_enabled_watches(db); });
  co_return co_await std::move(step);
}

asio::awaitable<std::optional<ipc::RegistryCredentialParams>> load_registry_credentials_on_db(
    async::CancelToken cancel, DbPool pool, std::string image_ref) {
  // The job takes the reference with it, because it may run after a cancelled caller has gone.
  auto step = run_db_step(std::move(cancel), std::move(pool), [ref = std::move(image_ref)](SQLite::Database& db) {
    return lookup_registry_credentials(db, ref);
  });
  co_return co_await std::move(step);
}

asio::awaitable<std::vector<std::string>> load_default_channels_on_db(async::CancelToken cancel, DbPool pool) {
  auto step =
      run_db_step(std::move(cancel), std::move(pool), [](SQLite::Database& db) { return load_default_channels(db); });
  co_return co_await std::move(step);
}

asio::awaitable<void> record_check_result_on_db(DbPool pool, std::string watch_id, CheckOutcome outcome,
                                                UtcTime checked_at) {
  auto step = run_db_write(std::move(pool), [id = std::move(watch_id), o = std::move(outcome), checked_at](
                                                SQLite::Database& db) { record_check_result(db, id, o, checked_at); });
  co_await std::move(step);
}

asio::awaitable<HeldCredential> record_check_result_then_look_up_on_db(DbPool pool, std::string watch_id,
                                                                       CheckOutcome outcome, UtcTime checked_at,
                                                                       std::string next_image_ref) {
  auto step = run_db_write(std::move(pool), [id = std::move(watch_id), o = std::move(outcome), checked_at,
                                             ref = std::move(next_image_ref)](SQLite::Database& db) {
    record_check_result(db, id, o, checked_at);
    HeldCredential held;
    try {
      held.credential = lookup_registry_credentials(db, ref);
    } catch (const ImageUpgradeError& e) {
      // The next watch's outcome carries it.
      held.error = e.what();
    }
    return held;
  });
  co_return co_await std::move(step);
}

asio::awaitable<void> record_skipped_check_on_db(DbPool pool, std::string watch_id, UtcTime checked_at) {
  // Adds a history row only; the watch keeps its last real status.
  auto step = run_db_write(std::move(pool), [id = std::move(watch_id), checked_at](SQLite::Database& db) {
    insert_skipped_check(db, id, checked_at);
  });
  co_await std::move(step);
}

asio::awaitable<void> mark_notified_on_db(DbPool pool, std::vector<PendingImageUpdate> items,
                                          std::vector<std::string> delivered, UtcTime checked_at,
                                          UtcTime notified_at) {
  auto step = run_db_write(std::move(pool), [i = std::move(items), d = std::move(delivered), checked_at,
                                             notified_at](SQLite::Database& db) {
    // The entries share one commit but do not stand or fall together: those before a failing entry
    // keep their changes.
    in_one_commit(db, "mark notified", [&] { mark_notified(db, i, d, checked_at, notified_at); });
  });
  co_await std::move(step);
}

}  // namespace tidewharf::core::image_upgrade
