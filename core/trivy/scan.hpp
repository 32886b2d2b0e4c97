#pragma once

// One vulnerability scan of an image: the scanner runs as a child process,
// each of its log lines becomes a progress frame, and its exit ends the
// scan with one final frame (the report it printed, or an error). Nothing
// of the scan is kept; everything it has to say travels as frames.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/async/cancel_token.hpp"
#include "core/error/core_api_error.hpp"
#include "core/streaming/progress_channel.hpp"
#include "ipc_types/trivy.hpp"
#include "json/sorted_json_text.hpp"

namespace tidewharf::core::trivy {

// When set (to any value), the scanner executable a scan runs instead of
// the managed one.
inline constexpr const char* kTrivyBinForTestsEnv = "TIDEWHARF_TRIVY_BIN_FOR_TESTS";

// The scanner's arguments: "image", "--format", "json", "--scanners",
// "vuln", "--image-src", "docker", "--cache-dir" and the cache folder, then
// "--db-repository" and the repository (passed as given) when one is given
// that is not blank, and the image last. Nothing is quoted, split or
// checked here.
std::vector<std::string> trivy_scan_args(std::string_view cache_dir, std::string_view image,
                                         const std::optional<std::string>& db_repository);

// The stage a log line tells of, by the first of these substrings it holds
// (case matters): "Initialize Trivy DB" or "Initializing"; "Need to update
// DB" or "Downloading DB"; "Detecting OS family" or "Detecting OS:";
// "Detected OS:" or "Vulnerability scanning is enabled"; "Detected "; else
// other.
ipc::TrivyScanStage trivy_stage_from_log_line(std::string_view line);

// The executable a scan of `base` runs: the variable's value when set,
// else the managed scanner in `base`'s "trivy" folder.
std::filesystem::path trivy_scan_executable(const std::filesystem::path& base);
// The scanner's cache: "cache" in `base`'s "trivy" folder.
std::filesystem::path trivy_cache_dir(const std::filesystem::path& base);

// Takes the scanner's report as its bytes arrive. feed() is called one
// piece at a time on a thread of the scan's own, not the caller's.
// finish() is called once, after the last feed() has returned and a clean
// exit: it gives the result frame's report, or throws json::Error when the
// output is not one JSON document (the error frame
// "trivy_output_decode_failed" then carries its text).
class TrivyReportReader {
 public:
  virtual ~TrivyReportReader() = default;
  virtual void feed(std::string_view bytes) = 0;
  virtual json::SortedJsonText finish() = 0;
};

struct TrivyScanRequest {
  std::filesystem::path base;  // the folder holding the scanner's "trivy" folder
  std::string image;
  std::optional<std::string> db_repository;
  // None: the report's compact, key-sorted text is kept and sent on.
  std::shared_ptr<TrivyReportReader> report_reader;
};

using TrivyFrameSender = streaming::ProgressSender<ipc::TrivyScanFrame, error::CoreApiError>;

// Runs the scan, sending its frames to `frames` (a send the reader no longer
// takes is ignored). A cancelled token kills the scanner's process group,
// waits at most 2 s for it to end and returns without a final frame. Does
// not finish `frames`: its owner does.
boost::asio::awaitable<void> run_trivy_scan(TrivyScanRequest request, TrivyFrameSender& frames,
                                            async::CancelToken token);

}  // namespace tidewharf::core::trivy
