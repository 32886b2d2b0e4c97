#pragma once

// Short-lived helper containers that look at a host path (or a volume) from
// inside the engine: the helper image, creating and removing a helper, and
// running a command in it.

#include <boost/asio/awaitable.hpp>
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

// Creates and starts a helper ("sleep infinity", labelled tidewharf.backup);
// its id. A helper whose start failed is removed. Throws CoreApiError.
boost::asio::awaitable<std::string> create_helper_container(engine::EngineClient& client, HelperMountSource source,
                                                            bool writable);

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

// What a restore would find at a host path, within `limit` (30 s for the
// preview); the helper is removed even when the limit cut the probe off.
boost::asio::awaitable<ipc::TargetProbe> probe_with_helper_container(engine::EngineClient& client, std::string host_path,
                                                                     std::chrono::milliseconds limit);

}  // namespace tidewharf::core::backup
