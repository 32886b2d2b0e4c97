#pragma once

// What a running backup has changed, written down before each change, so a
// run that was killed half-way can be undone at the next start: the paused
// container, the committed image, the helper containers (labelled with the
// backup's id), the staging folder (which holds the container's
// configuration and environment) and the partly written archive.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/engine/client.hpp"
#include "core/host_resolver/docker_client.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::backup {

// The label every helper of one backup carries, its value the backup's id.
inline constexpr const char* kBackupJobLabel = "tidewharf.backup.job";

struct BackupJournalRecord {
  std::string job_id;
  std::string host_id;
  std::string container_id;
  // Set before the pause, cleared once the backup has unpaused it.
  std::optional<std::string> paused_container;
  // Set before the commit.
  std::optional<std::string> committed_image;
  std::optional<std::string> staging_folder;
  std::optional<std::string> partial_output;
  // How the program reached the engine, where the host id alone does not
  // tell it (the desktop's connections); the daemon leaves it out.
  std::optional<host_resolver::DockerClient> engine;
  // The saved host an SSH engine was reached through: the forward `engine`
  // names ends with the run, the saved host is forwarded anew. None for a
  // connection made without one (and in records written before it was
  // kept); the record never holds a credential.
  std::optional<std::string> saved_host;
};

// Where a program records its backups: a folder of its own (each program's
// start undoes every record there, so none may hold a running backup of the
// other), and the engine and saved host its records name.
struct BackupJournalPlace {
  std::filesystem::path folder;
  std::optional<host_resolver::DockerClient> engine;
  std::optional<std::string> saved_host;
};

// One backup's record, a file named by its id in `folder` (made 0700 on the
// first save, the file 0600, replaced atomically).
class BackupJournal {
 public:
  BackupJournal(std::filesystem::path folder, BackupJournalRecord record);
  BackupJournalRecord& record() { return record_; }
  // Throws CoreApiError Io: nothing is to be done that was not recorded.
  void save() const;
  // The backup has undone everything itself; a failure is logged.
  void remove() const;

 private:
  std::filesystem::path file() const;
  std::filesystem::path folder_;
  BackupJournalRecord record_;
};

// The records in `folder`, oldest first; one that cannot be read is logged
// and removed.
std::vector<BackupJournalRecord> read_interrupted_backups(const std::filesystem::path& folder);

// Undoes an interrupted backup on its engine, each step logged: unpauses
// the container it paused, removes its helpers (the stale-helper clean-up,
// for the helpers labelled with its id, however recent), its committed
// image, its staging folder and its partial archive. A step that fails is
// logged and the next one still runs.
boost::asio::awaitable<void> undo_interrupted_backup(engine::EngineClient& client, const BackupJournalRecord& record);

// Only what lies on this machine: the staging folder and the partial
// archive (for a record whose engine cannot be reached now).
void undo_interrupted_backup_files(const BackupJournalRecord& record);

// Removes the record of the backup with that id.
void forget_interrupted_backup(const std::filesystem::path& folder, const std::string& job_id);

// A record's engine cannot be reached now (a host down, an engine not
// answering): its engine steps wait for the next start.
struct EngineNotReachedNow {};
// A record's engine can never be reached again from what the record holds
// (its saved host deleted, a connection made without one, no engine
// named): `host` names where the backup ran, for the user.
struct EngineNeverReachable {
  std::string host;
};
using RecordEngine = std::variant<engine::EngineClient, EngineNotReachedNow, EngineNeverReachable>;

// How a program reaches the engine of one record now (having logged why it
// cannot).
using InterruptedBackupEngine = std::function<boost::asio::awaitable<RecordEngine>(const BackupJournalRecord&)>;

// The start-up recovery both programs run over their own folder: every
// record, oldest first, undone on its engine and forgotten. A record whose
// engine cannot be reached now has only its files removed and keeps its
// engine steps for the next start; one whose engine can never be reached
// again has its files removed, what it left reported once, and is
// forgotten.
boost::asio::awaitable<void> recover_interrupted_backups(const std::filesystem::path& folder,
                                                         InterruptedBackupEngine engine_of);

}  // namespace tidewharf::core::backup

namespace tidewharf::json {

template <>
inline constexpr auto record<core::backup::BackupJournalRecord> = record_def<core::backup::BackupJournalRecord>(
    "BackupJournalRecord", field("jobId", &core::backup::BackupJournalRecord::job_id),
    field("hostId", &core::backup::BackupJournalRecord::host_id),
    field("containerId", &core::backup::BackupJournalRecord::container_id),
    field("pausedContainer", &core::backup::BackupJournalRecord::paused_container),
    field("committedImage", &core::backup::BackupJournalRecord::committed_image),
    field("stagingFolder", &core::backup::BackupJournalRecord::staging_folder),
    field("partialOutput", &core::backup::BackupJournalRecord::partial_output),
    field("engine", &core::backup::BackupJournalRecord::engine),
    field("savedHost", &core::backup::BackupJournalRecord::saved_host));

// Compiled once, in backup_journal.cpp.
#define TIDEWHARF_CORE_BACKUP_JOURNAL_RECORDS(X) X(core::backup::BackupJournalRecord)
TIDEWHARF_CORE_BACKUP_JOURNAL_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
