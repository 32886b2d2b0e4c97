#include "core/image_upgrade/cycle.hpp"

#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/async/join_all.hpp"
#include "core/image_upgrade/announce.hpp"
#include "core/image_upgrade/records.hpp"
#include "core/scheduler/task_run_finish.hpp"

namespace tidewharf::core::image_upgrade {
namespace asio = boost::asio;

namespace {

// The step's result, or none when the token was cancelled first; the
// step's own failure is rethrown. The losing step is cancelled and waited
// for, so nothing it refers to goes away under it.
template <class T>
asio::awaitable<std::optional<T>> unless_cancelled(const async::CancelToken& cancel, asio::awaitable<T> step) {
  using namespace asio::experimental::awaitable_operators;
  // Caught, so that a failed step ends the race at once instead of waiting
  // for the token.
  auto either = cancel.wait() || async::capture_outcome(std::move(step));
  auto woke = co_await std::move(either);
  if (woke.index() == 0) co_return std::nullopt;
  async::Outcome<T> caught = std::move(std::get<1>(woke));
  co_return std::move(caught.get());
}

// What lives for one run only.
struct CycleRun {
  const ImageUpgradeRunContext& context;
  // The checked_at of every history row of the run.
  UtcTime checked_at;
  bool progress = false;
  RemoteDigestMemo memo;
  std::map<std::string, host_resolver::HostTarget> targets;
  std::map<std::string, engine::EngineClient> engines;
  // A host that failed once is not tried again in this run.
  std::map<std::string, std::string> host_failures;
  PendingBatches batches;
  // The next watch's credential, looked up in the job that recorded the
  // watch before it.
  std::optional<HeldCredential> next_credential;
};

struct HeldHost {
  engine::EngineClient engine;
  HostObservation observation;
};

struct HostStep {
  bool cancelled = false;
  std::optional<HeldHost> host;
};

// The host's connection, resolved once per run, held for this watch's
// check only: a run over more hosts than may be observed at once would
// otherwise wait on itself.
asio::awaitable<HostStep> reach_host(CycleRun& run, const std::string& host_id) {
  HostStep step;
  if (run.host_failures.contains(host_id)) co_return step;
  const ImageUpgradeHostEnv& hosts = *run.context.hosts;
  const async::CancelToken& cancel = run.context.cancel;
  std::optional<host_resolver::HostTarget> target;
  const auto known_target = run.targets.find(host_id);
  if (known_target != run.targets.end()) target = known_target->second;
  std::optional<engine::EngineClient> known_engine;
  const auto cached = run.engines.find(host_id);
  if (cached != run.engines.end()) known_engine = cached->second;

  std::optional<std::string> failure;
  try {
    if (!target) {
      auto load = unless_cancelled(cancel, hosts.load_host_record_for_upgrade(host_id));
      target = co_await std::move(load);
      if (!target) {
        step.cancelled = true;
        co_return step;
      }
      run.targets.emplace(host_id, *target);
    }
    if (known_engine) {
      auto observe = unless_cancelled(cancel, hosts.observe_host_for_upgrade(host_id));
      std::optional<HostObservation> held = co_await std::move(observe);
      step.cancelled = !held;
      if (held) step.host = HeldHost{std::move(*known_engine), std::move(*held)};
      co_return step;
    }
    auto connect = unless_cancelled(cancel, hosts.engine_client_for_upgrade(*target));
    std::optional<UpgradeEngine> connected = co_await std::move(connect);
    step.cancelled = !connected;
    if (connected) {
      run.engines.emplace(host_id, connected->engine);
      step.host = HeldHost{std::move(connected->engine), std::move(connected->observation)};
    }
  } catch (const ImageUpgradeError& e) {
    failure = e.what();
  }
  if (failure) run.host_failures[host_id] = std::move(*failure);
  co_return step;
}

asio::awaitable<CheckOutcome> check_on_host(CycleRun& run, const ImageUpgradeWatch& watch, const CheckHost& host,
                                            std::optional<ipc::RegistryCredentialParams> credential) {
  if (run.context.check) {
    auto checked = run.context.check(watch, host, std::move(credential), run.memo);
    co_return co_await std::move(checked);
  }
  auto checked = check_watch(watch, host, *run.context.registry, std::move(credential), run.memo);
  co_return co_await std::move(checked);
}

enum class Turn { Next, Stop };

bool watch_due(const CycleRun& run, const ImageUpgradeWatch& watch) {
  return !watch.retry_after_until || run.checked_at >= *watch.retry_after_until;
}

// `next` is the watch after this one, if any: when it is due, its
// credential is looked up in the job that records this one.
asio::awaitable<Turn> handle_watch(CycleRun& run, const ImageUpgradeWatch& watch, const ImageUpgradeWatch* next) {
  const async::CancelToken& cancel = run.context.cancel;
  std::optional<HeldCredential> held = std::move(run.next_credential);
  run.next_credential.reset();
  if (run_stops_here(cancel, run.progress)) co_return Turn::Stop;
  const bool due = watch_due(run, watch);
  if (!due) {
    if (run_stops_here(cancel, run.progress)) co_return Turn::Stop;
    auto skipped = record_skipped_check_on_db(run.context.db, watch.id, run.checked_at);
    co_await std::move(skipped);
    run.progress = true;
    co_return Turn::Next;
  }

  // Looked up for every due watch: a login saved during the run counts.
  std::optional<ipc::RegistryCredentialParams> credential;
  std::optional<std::string> credential_error;
  bool cancelled = false;
  if (held) {
    credential = std::move(held->credential);
    credential_error = std::move(held->error);
  } else {
    try {
      auto lookup = load_registry_credentials_on_db(cancel, run.context.db, watch.image_ref);
      credential = co_await std::move(lookup);
    } catch (const ImageUpgradeError& e) {
      cancelled = e.kind() == ImageUpgradeError::Kind::Cancelled;
      if (!cancelled) credential_error = e.what();
    }
  }
  if (cancelled) {
    end_cancelled_run(run.progress);
    co_return Turn::Stop;
  }

  auto reach = reach_host(run, watch.host_id);
  HostStep host = co_await std::move(reach);
  if (host.cancelled) {
    end_cancelled_run(run.progress);
    co_return Turn::Stop;
  }

  if (run_stops_here(cancel, run.progress)) co_return Turn::Stop;
  std::optional<CheckOutcome> outcome;
  if (credential_error) {
    outcome = error_outcome("credentials: " + *credential_error);
  } else if (host.host) {
    const CheckHost check_host{watch.host_id, host.host->engine};
    auto check = unless_cancelled(cancel, check_on_host(run, watch, check_host, std::move(credential)));
    outcome = co_await std::move(check);
    if (!outcome) {
      end_cancelled_run(run.progress);
      co_return Turn::Stop;
    }
  } else {
    std::string why = "unknown host resolution error";
    const auto failure = run.host_failures.find(watch.host_id);
    if (failure != run.host_failures.end()) why = failure->second;
    outcome = error_outcome("host: " + why);
  }

  if (run_stops_here(cancel, run.progress)) co_return Turn::Stop;
  std::optional<PendingImageUpdate> pending = pending_update_for(watch, *outcome);
  if (next && watch_due(run, *next)) {
    auto record = record_check_result_then_look_up_on_db(run.context.db, watch.id, std::move(*outcome),
                                                         run.checked_at, next->image_ref);
    run.next_credential = co_await std::move(record);
  } else {
    auto record = record_check_result_on_db(run.context.db, watch.id, std::move(*outcome), run.checked_at);
    co_await std::move(record);
  }
  run.progress = true;
  if (pending) run.batches[watch.host_id].push_back(std::move(*pending));
  co_return Turn::Next;
}

}  // namespace

bool run_stops_here(const async::CancelToken& cancel, bool progress) {
  if (!cancel.cancelled()) return false;
  end_cancelled_run(progress);
  return true;
}

void end_cancelled_run(bool progress) {
  if (!progress) throw ImageUpgradeError::cancelled();
}

const std::string& host_target_label(const host_resolver::HostTarget& target) {
  return std::visit([](const auto& t) -> const std::string& { return t.label; }, target);
}

asio::awaitable<void> image_upgrade_run_cycle(ImageUpgradeRunContext context) {
  if (context.cancel.cancelled()) throw ImageUpgradeError::cancelled();
  auto listing = load_watches_on_db(context.cancel, context.db);
  const std::vector<ImageUpgradeWatch> watches = co_await std::move(listing);
  if (watches.empty()) co_return;

  CycleRun run{.context = context, .checked_at = scheduler::system_utc_now()};
  for (std::size_t i = 0; i < watches.size(); ++i) {
    auto turn = handle_watch(run, watches[i], i + 1 < watches.size() ? &watches[i + 1] : nullptr);
    const Turn next = co_await std::move(turn);
    if (next == Turn::Stop) co_return;
  }
  if (run.batches.empty()) co_return;
  if (run_stops_here(context.cancel, run.progress)) co_return;
  std::map<std::string, std::string> labels;
  for (const auto& [host_id, target] : run.targets) labels.emplace(host_id, host_target_label(target));
  auto announce = announce_pending_updates(context, std::move(run.batches), labels, run.checked_at, run.progress);
  co_await std::move(announce);
}

}  // namespace tidewharf::core::image_upgrade
