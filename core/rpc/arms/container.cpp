// The arms of the container methods, their logs and statistics.

#include "core/container/all_stats.hpp"
#include "core/rpc/dispatch_rows.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

// The statistics of every running container, summed by the core and
// written here; the engine's kind is asked of the engine.
struct AllContainersStats {
  // P is accepted but never read: the answer covers the whole engine, so no parameter changes it.
  template <class P>
  static asio::awaitable<Json> run(DispatchCall& call, P, std::optional<HostTarget> target) {
    // Turned into a plain HostTarget before anything is awaited, since the engine below is made
    // from its fields.
    HostTarget host = required_target(std::move(target), call);
    // The three fields are moved out, so host must not be read after this line.
    container::ResolvedEngine engine{std::move(host.host_id), std::move(host.client), std::move(host.engine)};
    ipc::AllContainersStats stats = co_await container::engine_info_and_stats(std::move(engine), std::nullopt);
    co_return to_json_value(stats);
  }
};

// Only remove_container is marked yes, as only it is destructive in the catalogue among these
// methods. fetch_logs has a required host binding there while the others have an optional one, yet
// all are resolved here. The log and statistics streams, backup and restore are not plain calls
// and have no row.
constexpr Row kContainerRows[] = {
    row<M::list_container, no, resolved, Family<Cr, Cr::List>>(),
    row<M::rename_container, no, resolved, Family<Cr, Cr::Rename>>(),
    row<M::start_container, no, resolved, Family<Cr, Cr::Start>>(),
    row<M::stop_container, no, resolved, Family<Cr, Cr::Stop>>(),
    row<M::restart_container, no, resolved, Family<Cr, Cr::Restart>>(),
    row<M::remove_container, yes, resolved, Family<Cr, Cr::Remove>>(),
    row<M::create_container, no, resolved, Family<Cr, Cr::Create>>(),
    row<M::create_and_run_container, no, resolved, Family<Cr, Cr::CreateAndRun>>(),
    row<M::pause_container, no, resolved, Family<Cr, Cr::Pause>>(),
    row<M::unpause_container, no, resolved, Family<Cr, Cr::Unpause>>(),
    row<M::commit_container, no, resolved, Family<Cr, Cr::Commit>>(),
    row<M::inspect_container_config, no, resolved, Family<Cr, Cr::InspectConfig>>(),
    row<M::inspect_backup_targets, no, resolved, Family<Cr, Cr::InspectBackupTargets>>(),
    row<M::preview_backup, no, resolved, Family<Cr, Cr::PreviewBackup>>(),
    row<M::fetch_logs, no, resolved, Family<Cr, Cr::FetchLogs>>(),
    row<M::all_containers_stats, no, resolved, AllContainersStats>(),
};

}  // namespace

const std::span<const Row> container_rows{kContainerRows};

}  // namespace tidewharf::core::rpc::arms
