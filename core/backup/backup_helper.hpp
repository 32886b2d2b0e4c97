#pragma once

// Short-lived helper containers that look at a host path (or a volume) from
// inside the engine: the helper image, creating and removing a helper, and
// running a command in it.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/client.hpp"
#include "ipc_types/backup_preview.hpp"

namespace tidewharf::core::backup {

inline constexpr const char* kHelperImage = "alpine:latest";

struct HelperMountSource {
  enum class Kind { Volume, HostPath };
  Kind kind = Kind::HostPath;
  std::string value;  // the volume name or the host path, passed unchanged
};

// The helper's host configuration: AutoRemove and the one mount at "/data"
// (a volume always read-only; a host path read-only as a typed bind mount,
// writable as a bind string).
nlohmann::json build_helper_data_mount(const HelperMountSource& source, bool writable);

// Inspects the helper image and pulls it when that fails. Throws
// CoreApiError (Docker) for a failed pull.
boost::asio::awaitable<void> ensure_helper_image(engine::EngineClient& client);

// Creates and starts a helper ("sleep infinity", labelled tidewharf.backup
// and with the extra labels); its id. A helper whose start failed is
// removed. Throws CoreApiError.
boost::asio::awaitable<std::string> create_helper_container(engine::EngineClient& client, HelperMountSource source,
                                                            bool writable,
                                                            std::map<std::string, std::string> extra_labels = {});

// Kill and forced removal; never fails.
boost::asio::awaitable<void> stop_and_remove_helper_container(engine::EngineClient& client, std::string id);

// Runs the command in the running container and collects both output
// streams in arrival order. A non-zero exit throws CoreApiError Other with
// the trimmed output; engine failures throw CoreApiError (Docker).
boost::asio::awaitable<std::string> exec_and_collect_output(engine::EngineClient& client, std::string container_id,
                                                            std::vector<std::string> command);

// "directory", "regular file" or anything else, from `stat -c %F /data`.
ipc::BindMountKind bind_mount_kind_from_stat(std::string_view output);

// The kind of a host path, found with a helper. Throws CoreApiError.
boost::asio::awaitable<ipc::BindMountKind> probe_bind_mount_target_kind(engine::EngineClient& client,
                                                                        std::string host_path);

// What a command run in a fresh read-only helper over a host path came to,
// within a time limit: the command's output, or the failure of the image
// check, the helper's creation or the command, or neither when the limit
// struck first. `helper` is the helper that was made (and is removed by
// the time the run returns), none when the limit or a failure came before.
struct TimedHelperRun {
  bool timed_out = false;
  std::optional<std::string> output;
  std::exception_ptr failure;
  std::optional<std::string> helper;
};

// Makes the helper image present, creates a helper with the host path
// read-only at "/data" and runs the command in it, all within `limit`.
// The helper's id is kept as soon as it exists, so a helper the limit cut
// off is still stopped and removed afterwards. Never throws.
boost::asio::awaitable<TimedHelperRun> run_in_timed_helper(engine::EngineClient& client, std::string host_path,
                                                           std::vector<std::string> command,
                                                           std::chrono::milliseconds limit);

// What a restore would find at a host path, within `limit` (30 s for the
// preview); the helper is removed even when the limit cut the probe off.
boost::asio::awaitable<ipc::TargetProbe> probe_with_helper_container(engine::EngineClient& client, std::string host_path,
                                                                     std::chrono::milliseconds limit);

}  // namespace tidewharf::core::backup
