#pragma once

// `tidewharf trivy`: the daemon's managed vulnerability scanner. status,
// remove and dir are single calls; install, update and scan stream their
// frames, printed as they arrive. Nothing sends a host.

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "cli/grammar/families/trivy.hpp"
#include "cli/stream/client.hpp"
#include "cli/stream/frames.hpp"
#include "ipc_types/trivy.hpp"

namespace tidewharf::cli::commands {

// The views, every line ending in a line feed.
std::string trivy_status_view(const nlohmann::json& reply);
// The report table of a scan's result, or "(no scan results)".
std::string trivy_report_view(const nlohmann::json& report);

// The human line of one install or update frame and whether it goes to
// standard output (the final "installed" line) rather than standard error;
// none for an error payload.
struct InstallLine {
  std::string text;
  bool to_stdout = false;
};
std::optional<InstallLine> trivy_install_line(const ipc::TrivyInstallProgress& progress);

// The frame steps: data printed (JSON lines, or the human form), an in-band
// error payload ends the command as the daemon's error, an error frame as
// stream_error, "end" stops.
stream::StepAnswer trivy_scan_step(const stream::Envelope<ipc::TrivyScanFrame>& frame, bool json_output);
stream::StepAnswer trivy_install_step(const stream::Envelope<ipc::TrivyInstallProgress>& frame, bool json_output);

void run_trivy_subcommand(const grammar::TrivyCommand& command, bool yes);

}  // namespace tidewharf::cli::commands
