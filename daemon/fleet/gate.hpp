#pragma once

// The host trust gate: a saved SSH host is observed without asking only
// with a pinned host key and a stored credential; the local engine and TCP
// hosts need no trust. Decided from the database alone, on a short-lived
// connection of each evaluation's own (busy time-out 5 s), outside the
// database worker.

#include <filesystem>

#include "core/fleet/round_stream.hpp"

namespace tidewharf::daemon::fleet {

class DbHostTrustGate final : public core::fleet::HostTrustGate {
 public:
  explicit DbHostTrustGate(std::filesystem::path db_path) : db_path_(std::move(db_path)) {}
  // Pinned or Missing; throws HostResolveError Db ("open app db: ...",
  // "host <id> not found in the host catalog", "load host trust <id>: ...").
  core::fleet::HostKeyTrust evaluate_host_trust(const core::fleet::HostId& host_id) override;

 private:
  std::filesystem::path db_path_;
};

}  // namespace tidewharf::daemon::fleet
