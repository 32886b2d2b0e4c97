/*
 * Samples the hosts of the catalog on a fixed interval and stores the results. The loop starts one
 * pass per tick; a pass loads the host list and takes the hosts in turn, through resolve, collect
 * and insert under a time limit, then threshold evaluation. Backoff deadlines and CPU baselines
 * live in the loop's `SamplerMemory` and carry over between passes. A host's failure travels as
 * `HostSampleError` and costs that host a growing delay, while the pass goes on to the next.
 */
#include "core/time_series/sampler.hpp"

#include <algorithm>
#include <limits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/db/worker.hpp"
#include "core/fleet/catalog.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::time_series {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

std::shared_ptr<spdlog::logger> sampler_log() { return platform::module_logger(kSamplerLogger); }

// The step's result, or none when `limit` passed first. The step goes on by
// itself when abandoned (a queued database job runs to its end), so it must
// own everything it touches.
template <class T>
asio::awaitable<std::optional<T>> within(asio::awaitable<T> step, std::chrono::nanoseconds limit) {
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::exception_ptr,
                                                              std::optional<T>)>;
  const auto executor = co_await asio::this_coro::executor;
  // Shared with the completion handler, so a step that ends after the limit still has a channel to
  // write to; the one slot lets it send without a waiting receiver.
  auto done = std::make_shared<Channel>(executor, 1);
  // An optional has an empty state for co_spawn to pass along with an exception, so `T` needs no
  // default constructor.
  auto wrapped = [](asio::awaitable<T> s) -> asio::awaitable<std::optional<T>> { co_return co_await std::move(s); };
  asio::co_spawn(executor, wrapped(std::move(step)), [done](std::exception_ptr failure, std::optional<T> value) {
    done->try_send(boost::system::error_code{}, failure, std::move(value));
  });
  asio::steady_timer timer(executor, limit);
  // The loser of `||` is cancelled, but that reaches just the wait on the channel: the step was
  // spawned separately and runs on.
  auto first = co_await (done->async_receive(asio::use_awaitable) || timer.async_wait(asio::use_awaitable));
  if (first.index() == 1) co_return std::nullopt;
  auto [failure, value] = std::move(std::get<0>(first));
  if (failure) std::rethrow_exception(failure);
  co_return std::move(value);
}

std::string step_ms(const SamplerConfig& config) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(config.step_timeout).count()) + "ms";
}

// The reference points into the target. The lambda spells out its reference return type; with
// deduction it would return a copy and leave the reference dangling.
const std::string& target_id(const host_resolver::HostTarget& t) {
  return std::visit([](const auto& v) -> const std::string& { return v.id; }, t);
}
const std::string& target_label(const host_resolver::HostTarget& t) {
  return std::visit([](const auto& v) -> const std::string& { return v.label; }, t);
}

// Everything a collection touches, held by shared pointer so that an abandoned one writes to its
// own baselines and not to the caller's.
struct CollectJob {
  engine::EngineClient client;
  std::string host_id;
  CpuBaselineMap baselines;
};

asio::awaitable<std::vector<StatsSample>> collect_owned(std::shared_ptr<CollectJob> job) {
  auto op = collect_container_samples(job->client, job->host_id, job->baselines);
  co_return co_await std::move(op);
}

// Takes the batch by value and moves it into the job, which may run after the caller gave up. The
// result is true or an exception: `within` needs a value to tell completion from a timeout.
asio::awaitable<bool> store_samples_on_db(std::shared_ptr<db::DbWorker> db, std::vector<StatsSample> batch) {
  try {
    if (!db) throw db::DbWorkerError();
    auto op = db->run([batch = std::move(batch)](SQLite::Database& c) { insert_raw_samples(c, batch); });
    co_await std::move(op);
  } catch (const db::DbWorkerError& e) {
    throw HostSampleError(std::string("insert db worker: ") + e.what());
  } catch (const TimeSeriesError& e) {
    throw HostSampleError(std::string("insert repository: ") + e.what());
  }
  co_return true;
}

}  // namespace

std::chrono::seconds record_host_failure(BackoffMap& backoff, const std::string& host_id,
                                         std::chrono::steady_clock::time_point now) {
  auto& entry = backoff[host_id];
  const std::uint32_t n = entry.failures;
  // The delay doubles with each earlier failure: 0 gives 60 s, 1 gives 120, 2 gives 240, 3 gives
  // 480, and 4 reaches 960, cut to 900. The loop stops there, so a large count cannot overflow it.
  std::uint64_t delay = 60;
  for (std::uint32_t i = 0; i < n && delay < 900; ++i) delay *= 2;
  delay = std::min<std::uint64_t>(delay, 900);
  if (entry.failures != std::numeric_limits<std::uint32_t>::max()) ++entry.failures;
  entry.retry_at = now + std::chrono::seconds(delay);
  return std::chrono::seconds(delay);
}

asio::awaitable<bool> sample_and_check_thresholds(const SamplerDeps& deps, host_resolver::HostTarget target,
                                                  CpuBaselineMap& baselines) {
  const std::string host_id = target_id(target);
  // The outer optional is empty on a timeout, the inner one when there is no host context to use.
  std::optional<std::optional<SampledHost>> resolved;
  try {
    auto op = within(deps.hosts->host_context(std::move(target)), deps.config.step_timeout);
    resolved = co_await std::move(op);
  } catch (const host_resolver::HostResolveError& e) {
    throw HostSampleError(std::string("resolve host: ") + e.what());
  }
  if (!resolved) throw HostSampleError("resolve timed out after " + step_ms(deps.config));
  if (!*resolved) co_return false;
  // Held until this host's sampling ends, whatever the outcome.
  SampledHost host = std::move(**resolved);

  // A copy of the baselines goes in and comes back only after a collection that ended in time, so
  // a failed or late one leaves the host's last good readings in place.
  auto job = std::make_shared<CollectJob>(CollectJob{host.client, host_id, baselines});
  std::optional<std::vector<StatsSample>> batch;
  try {
    auto op = within(collect_owned(job), deps.config.step_timeout);
    batch = co_await std::move(op);
  } catch (const std::exception& e) {
    throw HostSampleError(std::string("collect host samples: ") + e.what());
  }
  if (!batch) throw HostSampleError("collect timed out after " + step_ms(deps.config));
  baselines = std::move(job->baselines);
  if (batch->empty()) co_return true;

  // The batch is copied because the evaluator still needs it after the insert.
  auto stored = within(store_samples_on_db(deps.db, *batch), deps.config.step_timeout);
  if (!co_await std::move(stored)) throw HostSampleError("insert timed out after " + step_ms(deps.config));

  if (deps.evaluator) {
    try {
      auto handled = deps.evaluator->handle_samples(host_id, std::move(*batch));
      co_await std::move(handled);
    } catch (const std::exception& e) {
      // The samples are stored by now, so an evaluator failure is logged and does not put the host
      // in backoff.
      sampler_log()->warn("alerts handle_samples failed; host_id={} error={}", host_id, e.what());
    }
  }
  co_return true;
}

asio::awaitable<void> run_sampling_pass(const SamplerDeps& deps, SamplerMemory& memory,
                                        const async::CancelToken& stop) {
  std::vector<host_resolver::HostTarget> targets;
  try {
    if (!deps.db) throw db::DbWorkerError();
    auto listing = deps.db->run([data_dir = deps.data_dir](SQLite::Database& c) {
      host_resolver::DbHostCredentialStore credentials(c, data_dir);
      return fleet::list_host_catalog(data_dir, c, credentials);
    });
    targets = co_await std::move(listing);
  } catch (const std::exception& e) {
    sampler_log()->warn("time-series sampler: load sample targets; error={}", e.what());
    co_return;
  }
  std::set<std::string> ids;
  for (const auto& t : targets) ids.insert(target_id(t));
  // Hosts gone from the catalog lose their state, so the maps do not grow with removed hosts.
  std::erase_if(memory.backoff, [&](const auto& entry) { return !ids.contains(entry.first); });
  std::erase_if(memory.baselines, [&](const auto& entry) { return !ids.contains(entry.first); });

  for (auto& target : targets) {
    if (stop.cancelled()) co_return;
    // Copied out first, as the target is moved into the sampling call and the log lines below
    // still need them.
    const std::string host_id = target_id(target);
    const std::string label = target_label(target);
    if (auto b = memory.backoff.find(host_id); b != memory.backoff.end() && deps.monotonic() < b->second.retry_at) {
      continue;
    }
    try {
      auto sampling = sample_and_check_thresholds(deps, std::move(target), memory.baselines[host_id]);
      if (co_await std::move(sampling)) {
        // Success clears the failure count; a skipped host keeps whatever count it had.
        memory.backoff.erase(host_id);
      } else {
        sampler_log()->debug("time-series sampler: host is already being observed; skipping this tick; host_id={}",
                             host_id);
      }
    } catch (const HostSampleError& e) {
      const auto delay = record_host_failure(memory.backoff, host_id, deps.monotonic());
      sampler_log()->warn("time-series sampler: host sample failed; host_id={} display_name={} backoff_secs={} error={}",
                          host_id, label, delay.count(), e.what());
    }
  }
}

asio::awaitable<void> run_time_series_sampler(SamplerDeps deps, async::CancelToken stop) {
  if (deps.config.disabled) co_return;
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  auto next_tick = std::chrono::steady_clock::now() + deps.config.interval;
  SamplerMemory memory;
  while (!stop.cancelled()) {
    timer.expires_at(next_tick);
    auto woken = co_await (stop.wait() || timer.async_wait(asio::use_awaitable));
    if (woken.index() == 0) break;
    // Advances from the planned tick, not from now, so passes do not drift. With a 10 s interval,
    // a pass running from 10 s to 35 s leaves the ticks at 20 and 30 s already due, and they
    // follow without a wait.
    next_tick += deps.config.interval;
    co_await run_sampling_pass(deps, memory, stop);
  }
}

}  // namespace tidewharf::core::time_series
