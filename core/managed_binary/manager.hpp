#pragma once

// One install or update of a managed tool from its release feed: the
// release looked up, the platform's asset chosen and its address checked,
// the published checksum found, the asset streamed to disk while hashed,
// then verified, unpacked, probed and recorded (staged_install.hpp). The run
// is a task of its own; the caller reads its steps as stream events and
// cancels it by dropping them.

#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/error/core_api_error.hpp"
#include "core/managed_binary/installer.hpp"
#include "core/managed_binary/release.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/progress_channel.hpp"
#include "core/streaming/runner.hpp"
#include "ipc_types/trivy.hpp"

namespace tidewharf::core::managed_binary {

using InstallProgressSender = streaming::ProgressSender<ipc::TrivyInstallProgress, error::CoreApiError>;
using InstallEvents = streaming::StreamEvents<ipc::TrivyInstallProgress, error::CoreApiError>;

// `fetch_github_release`: the release of `spec`'s repository for the
// version (none: the latest) from the feed, its redirects held to the
// feed's hosts. Throws ManagedBinaryError: GithubUnreachable when nothing
// answers, for a status of 400 to 599 but 404, and for an answer that is no
// release; ReleaseNotFound for 404.
boost::asio::awaitable<ReleaseSummary> fetch_github_release(const ManagedBinarySpec& spec,
                                                            const std::optional<std::string>& version);

// The run's steps go to `progress`; it ends when the consumer is gone.
// Throws ManagedBinaryError.
boost::asio::awaitable<InstalledTool> download_verify_install_release(const ManagedBinarySpec& spec,
                                                                      std::optional<std::string> requested_version,
                                                                      bool update_mode,
                                                                      InstallProgressSender& progress);

// Starts the run at once on `executor` and gives its events: one data event
// per step, a failure as the final "error" data event, then End. Firing or
// dropping the stop signal's sender (and dropping the events) cancels it.
InstallEvents start_managed_binary_install(const boost::asio::any_io_executor& executor, ManagedBinarySpec spec,
                                           std::optional<std::string> requested_version, bool update_mode,
                                           streaming::CancelReceiver stop);

// The frames of a run, one per event.
ipc::TrivyInstallProgress install_failure_frame(const ManagedBinaryError& e);

}  // namespace tidewharf::core::managed_binary
