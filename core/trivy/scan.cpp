#include "core/trivy/scan.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/await_on.hpp"
#include "core/async/blocking.hpp"
#include "core/async/own_thread.hpp"
#include "core/managed_binary/status.hpp"
#include "core/trivy/binary.hpp"
#include "ipc_types/host.hpp"
#include "json/sorted_text_reader.hpp"
#include "platform/child_process.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::trivy {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace asio::experimental::awaitable_operators;

// How long a killed scanner is given to end before the scan returns anyway.
constexpr auto kKilledScannerWait = std::chrono::seconds(2);
// The report is read from its pipe a pipe's worth at a time.
constexpr std::size_t kReportReadSize = 64 * 1024;

struct StageRow {
  std::array<std::string_view, 2> needles;
  ipc::TrivyScanStage stage;
};

constexpr std::array<StageRow, 5> kStageRows = {{
    {{"Initialize Trivy DB", "Initializing"}, ipc::TrivyScanStage::InitializingDb},
    {{"Need to update DB", "Downloading DB"}, ipc::TrivyScanStage::DownloadingDb},
    {{"Detecting OS family", "Detecting OS:"}, ipc::TrivyScanStage::DetectingTarget},
    {{"Detected OS:", "Vulnerability scanning is enabled"}, ipc::TrivyScanStage::Analyzing},
    {{"Detected ", "Detected "}, ipc::TrivyScanStage::Reporting},
}};

ipc::TrivyScanFrame failure_frame(std::string code, std::string message) {
  return {ipc::TrivyFailure{std::move(code), std::move(message), std::nullopt}};
}

// The platform's text of an exit status: the code in decimal, or in
// hexadecimal when its top bit is set.
std::string exit_status_text(int code) {
  if (code >= 0) return "exit code: " + std::to_string(code);
  std::array<char, 16> hex{};
  std::snprintf(hex.data(), hex.size(), "%x", static_cast<unsigned>(code));
  return std::string("exit code: 0x") + hex.data();
}

// Log lines read together go out as one message of this many at most.
constexpr std::size_t kLogBurst = 64;

// Sends the frames of a burst of lines and empties it. Offered without
// waiting first: only a full (or closed) channel is waited on, with the
// frames the offer left as they were. False once the reader has gone.
asio::awaitable<bool> send_burst(TrivyFrameSender& frames, std::vector<ipc::TrivyScanFrame>& burst) {
  if (burst.empty()) co_return true;
  bool sent = frames.try_send_all(burst);
  if (!sent) sent = co_await frames.send_all(std::move(burst));
  burst.clear();
  co_return sent;
}

// Every log line becomes a progress frame until a line is not UTF-8 text or
// the reader has gone; the pipe is read to its end all the same, so a
// scanner that keeps writing never blocks on a full pipe.
asio::awaitable<void> relay_log_lines(platform::ChildPipes& child, TrivyFrameSender& frames) {
  bool relaying = true;
  // The lines read already, taken without a wait: a burst of lines costs
  // no suspension each, and one message for all of them. It is sent before
  // every wait for more, so it is empty whenever the pipe ends or fails.
  std::vector<ipc::TrivyScanFrame> burst;
  for (;;) {
    std::optional<std::string> line = child.buffered_err_line();
    if (!line || burst.size() == kLogBurst) {
      if (!co_await send_burst(frames, burst)) relaying = false;
    }
    try {
      if (!line) line = co_await child.next_err_line();
    } catch (const std::system_error&) {
      // A failed pipe only means fewer progress frames.
      co_return;
    }
    if (!line) co_return;
    if (!relaying) continue;
    if (!platform::valid_utf8(*line)) {
      relaying = false;
      continue;
    }
    const auto stage = trivy_stage_from_log_line(*line);
    burst.push_back(ipc::TrivyScanFrame{ipc::TrivyScanProgress{stage, std::move(*line)}});
  }
}

// The exit code, or the text of a failed wait.
using ExitOutcome = std::variant<int, std::string>;

asio::awaitable<ExitOutcome> await_exit(platform::ChildPipes& child) {
  try {
    const int code = co_await child.wait();
    co_return code;
  } catch (const std::system_error& e) {
    co_return e.code().message();
  }
}

// The report as the daemon sends it on: only the compact text of its value
// is kept, never the bytes as printed nor a tree of them.
class SortedReportReader final : public TrivyReportReader {
 public:
  void feed(std::string_view bytes) override { reader_.feed(bytes); }
  json::SortedJsonText finish() override { return {reader_.finish()}; }

 private:
  json::SortedTextReader reader_;
};

// Pieces of the report read but not yet taken by its reader (8 MB): a
// scanner that prints a large report at once is done with it, and ends,
// while the reader still works on its last megabytes; a report is never
// held whole.
constexpr std::size_t kReportPiecesAhead = 128;

// A piece of the report; an empty one ends it.
using ReportPieces = asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

asio::awaitable<void> read_report_pieces(platform::ChildPipes& child, ReportPieces& pieces) {
  for (;;) {
    std::string piece(kReportReadSize, '\0');
    const std::size_t n = co_await child.read_out_some(piece.data(), piece.size());
    piece.resize(n);
    co_await pieces.async_send(boost::system::error_code(), std::move(piece), asio::use_awaitable);
    if (n == 0) co_return;
  }
}

asio::awaitable<void> feed_report_pieces(ReportPieces& pieces, TrivyReportReader& report) {
  for (;;) {
    std::string piece = co_await pieces.async_receive(asio::use_awaitable);
    if (piece.empty()) co_return;
    report.feed(piece);
  }
}

// The report is read as it comes, a read error ending it with what
// arrived. Its reader takes it on a thread of its own, so the pipe is
// drained while the reader works on what came before, and the strand the
// log lines are relayed on is never held by a large report.
asio::awaitable<void> read_report(platform::ChildPipes& child, TrivyReportReader& report) {
  ReportPieces pieces(co_await asio::this_coro::executor, kReportPiecesAhead);
  co_await (read_report_pieces(child, pieces) && async::run_on_own_thread(feed_report_pieces(pieces, report)));
}

ipc::TrivyScanFrame final_frame(const ExitOutcome& exit, TrivyReportReader& report) {
  if (const auto* failed = std::get_if<std::string>(&exit)) {
    return failure_frame("trivy_wait_failed", "failed to wait for trivy: " + *failed);
  }
  const int code = std::get<int>(exit);
  if (code != 0) return failure_frame("trivy_exit_non_zero", "trivy exited with status " + exit_status_text(code));
  try {
    return {ipc::TrivyScanResult{report.finish()}};
  } catch (const json::Error& e) {
    return failure_frame("trivy_output_decode_failed", std::string("could not decode trivy stdout as JSON: ") + e.what());
  }
}

// Both pipes are read while the scanner runs; the exit is taken once both
// readers are done, so every progress frame comes before the final one.
asio::awaitable<ExitOutcome> run_to_exit(platform::ChildPipes& child, TrivyFrameSender& frames,
                                         TrivyReportReader& report) {
  auto exit = co_await (relay_log_lines(child, frames) && read_report(child, report) && await_exit(child));
  co_return exit;
}

asio::awaitable<void> stop_killed_scanner(platform::ChildPipes& child) {
  child.kill();
  asio::steady_timer bound(co_await asio::this_coro::executor, kKilledScannerWait);
  auto waited = co_await (await_exit(child) || bound.async_wait(asio::as_tuple(asio::use_awaitable)));
  (void)waited;
}

asio::awaitable<void> scan_on_strand(const TrivyScanRequest& request, TrivyFrameSender& frames,
                                     const async::CancelToken& token) {
  const fs::path executable = trivy_scan_executable(request.base);
  if (!managed_binary::metadata_readable(executable)) {
    ipc::TrivyScanFrame failure = failure_frame("trivy_not_installed", "trivy binary not found at " + executable.string());
    co_await frames.send(std::move(failure));
    co_return;
  }
  const fs::path cache = trivy_cache_dir(request.base);
  std::optional<std::string> cache_failure;
  try {
    auto create = [cache]() -> std::optional<std::string> {
      std::error_code ec;
      fs::create_directories(cache, ec);
      if (ec) return ec.message();
      return std::nullopt;
    };
    cache_failure = co_await async::run_blocking(std::move(create));
  } catch (const std::exception&) {
    cache_failure = "background task failed";
  }
  if (cache_failure) {
    ipc::TrivyScanFrame failure = failure_frame("trivy_cache_dir_failed", "failed to create cache dir: " + *cache_failure);
    co_await frames.send(std::move(failure));
    co_return;
  }
  platform::ChildCommand command{
      .program = executable.string(),
      .args = trivy_scan_args(platform::utf8_lossy(cache.string()), request.image, request.db_repository)};
  std::optional<platform::ChildPipes> child;
  std::optional<std::string> spawn_failure;
  const auto executor = co_await asio::this_coro::executor;
  try {
    child.emplace(executor, command);
  } catch (const std::system_error& e) {
    spawn_failure = e.code().message();
  }
  if (spawn_failure) {
    ipc::TrivyScanFrame failure = failure_frame("trivy_spawn_failed", "failed to spawn trivy: " + *spawn_failure);
    co_await frames.send(std::move(failure));
    co_return;
  }
  const std::shared_ptr<TrivyReportReader> report =
      request.report_reader ? request.report_reader : std::make_shared<SortedReportReader>();
  auto first = co_await (token.wait() || run_to_exit(*child, frames, *report));
  // A cancellation seen together with the exit wins.
  if (first.index() == 0 || token.cancelled()) {
    co_await stop_killed_scanner(*child);
    co_return;
  }
  ipc::TrivyScanFrame last = final_frame(std::get<1>(first), *report);
  co_await frames.send(std::move(last));
}

}  // namespace

std::vector<std::string> trivy_scan_args(std::string_view cache_dir, std::string_view image,
                                         const std::optional<std::string>& db_repository) {
  std::vector<std::string> args = {"image",       "--format", "json",   "--scanners",           "vuln",
                                   "--image-src", "docker",   "--cache-dir", std::string(cache_dir)};
  if (db_repository && !ipc::trim_unicode(*db_repository).empty()) {
    args.emplace_back("--db-repository");
    args.push_back(*db_repository);
  }
  args.emplace_back(image);
  return args;
}

ipc::TrivyScanStage trivy_stage_from_log_line(std::string_view line) {
  for (const StageRow& row : kStageRows) {
    for (std::string_view needle : row.needles) {
      if (line.find(needle) != std::string_view::npos) return row.stage;
    }
  }
  return ipc::TrivyScanStage::Other;
}

fs::path trivy_scan_executable(const fs::path& base) {
  if (const char* overridden = std::getenv(kTrivyBinForTestsEnv)) return fs::path(overridden);
  return trivy_install_dir(base) / std::string(kTrivyName);
}

fs::path trivy_cache_dir(const fs::path& base) { return trivy_install_dir(base) / "cache"; }

asio::awaitable<void> run_trivy_scan(TrivyScanRequest request, TrivyFrameSender& frames, async::CancelToken token) {
  // The readers, the wait and the kill share the child: one strand for all.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_await async::await_on(strand, scan_on_strand(request, frames, token));
}

}  // namespace tidewharf::core::trivy
