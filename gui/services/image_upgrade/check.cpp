/*
 * Runs one check of a stored watch on demand and records what came of it. The inputs are read
 * through one database connection, which is closed before the first suspension; then the host's
 * engine is resolved, the registry is asked, and a second connection writes the outcome. A single
 * instant goes into the history row, the watch and the answer alike. A failure to load the inputs
 * or to reach the host throws before anything is written, whereas a check that ends with an error
 * status is recorded like any other outcome.
 */
#include "gui/services/image_upgrade/check.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "core/engine_cache/engine_cache.hpp"
#include "core/error/command_error.hpp"
#include "core/image_upgrade/checker.hpp"
#include "core/image_upgrade/credentials.hpp"
#include "core/image_upgrade/registry.hpp"
#include "core/image_upgrade/repository.hpp"
#include "gui/services/image_upgrade/host.hpp"

namespace tidewharf::gui::services::image_upgrade {

namespace asio = boost::asio;
namespace hr = core::host_resolver;
namespace iu = core::image_upgrade;
using core::error::CommandError;

namespace {

// What the first connection reads: the watch, its host's target and the
// registry login for its reference.
struct CheckedWatchInputs {
  iu::ImageUpgradeWatch watch;
  hr::HostTarget target;
  std::optional<::tidewharf::ipc::RegistryCredentialParams> credential;
};

// Puts the failed step in front of the cause: the context "resolve registry credentials" and the
// cause "x" give "resolve registry credentials: x".
CommandError check_step_error(const char* context, const std::exception& e) {
  return CommandError::other(std::string(context) + ": " + e.what());
}

CheckedWatchInputs load_check_inputs(const shell::AppHandle& app, const std::string& watch_id) {
  SQLite::Database db = state::open_gui_database(app);
  std::vector<iu::ImageUpgradeWatch> watches;
  try {
    watches = iu::list_subscriptions(db, std::nullopt);
  } catch (const iu::ImageUpgradeError& e) {
    throw check_step_error("load image upgrade watch", e);
  }
  // An id that is not in the list, an empty list included, ends in NotFound rather than in a step
  // error.
  auto found = std::find_if(watches.begin(), watches.end(), [&](const auto& w) { return w.id == watch_id; });
  if (found == watches.end()) {
    throw CommandError(CommandError::Kind::NotFound, "Image upgrade watch " + watch_id + " not found");
  }
  // The watch is moved out of the list, so the steps below read it from inputs and no longer
  // through found.
  CheckedWatchInputs inputs{std::move(*found), {}, std::nullopt};
  try {
    inputs.target = load_host_target(app, db, inputs.watch.host_id);
  } catch (const HostTargetError& e) {
    throw check_step_error("resolve image upgrade watch host target", e);
  }
  try {
    inputs.credential = iu::lookup_registry_credentials(db, inputs.watch.image_ref);
  } catch (const iu::ImageUpgradeError& e) {
    throw check_step_error("resolve registry credentials", e);
  }
  return inputs;
}

void record_check_outcome(const shell::AppHandle& app, const std::string& watch_id, const iu::CheckOutcome& outcome,
                    iu::UtcTime checked_at) {
  SQLite::Database db = state::open_gui_database(app);
  // Nothing stands written when the commit fails, as when the history row
  // cannot be added.
  const auto commit = [&](const std::function<void()>& statements) {
    try {
      iu::in_one_commit(db, "commit", statements);
    } catch (const iu::ImageUpgradeError& e) {
      throw check_step_error("insert image upgrade check history", e);
    }
  };
  // The inner handlers name the write that failed; the outer one reports a failure of the commit
  // itself under the history step.
  commit([&] {
    try {
      iu::insert_check_history(db, watch_id, iu::CheckTrigger::Manual, outcome, checked_at, false);
    } catch (const iu::ImageUpgradeError& e) {
      throw check_step_error("insert image upgrade check history", e);
    }
    try {
      iu::update_subscription_last_check(db, watch_id, outcome, checked_at);
    } catch (const iu::ImageUpgradeError& e) {
      throw check_step_error("update image upgrade watch state", e);
    }
    // This return leaves the lambda, not the commit, so the two writes above still go in. With
    // another status, such as an available upgrade, the last notice stays on the watch.
    if (outcome.status != iu::ImageUpgradeStatus::UpToDate) return;
    try {
      iu::clear_last_notified(db, watch_id);
    } catch (const iu::ImageUpgradeError& e) {
      throw check_step_error("clear image upgrade notification cursor", e);
    }
  });
}

}  // namespace

asio::awaitable<ImageUpgradeCheckResult> check_image_upgrade_watch(std::shared_ptr<shell::AppHandle> app,
                                                                  state::AppState state, std::string watch_id) {
  // Held in the coroutine frame, so the watch, target and credential outlast the awaits below that
  // take them.
  const CheckedWatchInputs inputs = load_check_inputs(*app, watch_id);

  const ImageUpgradeWsl2Control control(app, std::move(state));
  // A cache for this check alone, declared before host so that it outlives the engine resolved
  // through it.
  core::engine_cache::EngineCache engines;
  std::optional<std::string> host_failure;
  // Filled inside the try and read after it; once past the throw below, it holds an engine.
  std::optional<hr::CallEngine> host;
  try {
    auto resolved = co_await resolve_upgrade_host(control, inputs.target, engines);
    host.emplace(std::move(resolved));
  } catch (const hr::CallEngineError& e) {
    host_failure = e.what();
  }
  if (host_failure) throw CommandError::other("resolve image upgrade watch host context: " + *host_failure);

  const auto registry = iu::registry_client_from_env();
  iu::RemoteDigestMemo memo;
  // The system clock's tick differs between standard libraries, so the instant is brought to
  // nanoseconds explicitly.
  const iu::UtcTime checked_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  const iu::CheckHost check_host{inputs.watch.host_id, host->engine};
  const iu::CheckOutcome outcome = co_await iu::check_watch(inputs.watch, check_host, *registry, inputs.credential, memo);

  // Written before answering, so a failure to record reaches the caller as an error even though
  // the check itself came to an end.
  record_check_outcome(*app, watch_id, outcome, checked_at);
  co_return check_result(outcome, checked_at);
}

}  // namespace tidewharf::gui::services::image_upgrade
