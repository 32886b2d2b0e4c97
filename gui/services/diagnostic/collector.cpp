#include "gui/services/diagnostic/collector.hpp"

#include <fstream>
#include <system_error>

#include "core/async/blocking.hpp"
#include "gui/services/diagnostic/file_job.hpp"
#include "core/container/log_frames.hpp"
#include "core/engine/engine_error.hpp"
#include "core/engine/url.hpp"
#include "gui/services/diagnostic/bundle_error.hpp"
#include "json/writer.hpp"

namespace tidewharf::gui::services::diagnostic {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

// A bare file name has an empty parent path, which is skipped because there is no folder to
// create.
void create_parent(const fs::path& path) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
}

// Replaces the file's content, flushed to the system.
void write_text_file(const fs::path& path, const std::string& text) {
  // Truncation lets a second call replace a half-written file, which the log failure path relies
  // on.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::system_error(errno, std::generic_category());
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  // The check follows the flush because a buffered write can fail only when it reaches the system.
  // EIO stands in when the stream failed without setting errno.
  if (!out) throw std::system_error(errno ? errno : EIO, std::generic_category());
}

// look_back is in seconds and tail is a line count. Both limits go into the same log request.
struct LogWindow {
  std::int64_t look_back;
  int tail;
};

LogWindow log_window(TimeWindow window) {
  switch (window) {
    case TimeWindow::Last15m: return {900, 500};
    case TimeWindow::Last1h: return {3600, 2000};
    case TimeWindow::Last6h: return {21600, 5000};
    case TimeWindow::Last24h: return {86400, 10000};
  }
  // Reached only for a value outside the enumerators, which then gets the 15-minute limits.
  return {900, 500};
}

// position counts from zero and is shown from one, so position 0 of 3 is sent as 1 of 3. Without a
// progress sender the step is silently skipped.
void send_step(const ContainerInputs& in, BundleContainerStep step) {
  if (!in.progress) return;
  in.progress->send(BundleProgress{ProgressCollectingContainer{add_clamped(in.position, 1), in.total, in.target.name,
                                                               step}});
}

// The log dump: streamed to the file through a buffer as it arrives; on a
// failure the file holds only the failure line.
asio::awaitable<std::optional<std::string>> dump_logs(core::engine::EngineClient client, const std::string& id,
                                                      TimeWindow window, const fs::path& path) {
  // For Last1h at Unix time 1700003600, since becomes 1700000000 and tail 2000, so the dump holds
  // at most the newest 2000 lines of that hour.
  const LogWindow settings = log_window(window);
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count() -
                     settings.look_back;
  core::engine::EngineRequest request;
  request.target = core::engine::Target("/containers")
                       .segment(id)
                       .literal("/logs")
                       .flag("follow", false)
                       .flag("stdout", true)
                       .flag("stderr", true)
                       .query("since", std::to_string(since))
                       .flag("timestamps", true)
                       .query("tail", std::to_string(settings.tail))
                       .str();
  std::optional<std::string> failure;
  std::optional<core::engine::EngineBodyReader> reader;
  try {
    reader.emplace(co_await client.open_stream(std::move(request)));
  } catch (const core::engine::EngineError& e) {
    failure = std::string("stream: ") + e.what();
  }
  // Leaving here means logs.txt has not been created yet. The caller creates it when it writes the
  // failure line.
  if (failure) co_return failure;
  // path is a reference parameter, so the job captures a copy of its own.
  auto open = [path] {
    auto out = std::make_shared<std::ofstream>();
    // Turns off the stream's own buffering, since pending already does that work, so a disk error
    // shows at the write that caused it. It has to come before open to take effect reliably.
    out->rdbuf()->pubsetbuf(nullptr, 0);
    out->open(path, std::ios::binary | std::ios::trunc);
    if (!*out) throw std::system_error(errno, std::generic_category());
    return out;
  };
  std::shared_ptr<std::ofstream> out = co_await file_job(std::move(open));
  core::container::OutputSplitter splitter;
  std::string pending;
  pending.reserve(8192);
  // Hands the gathered bytes to a blocking job and returns the error text, or nothing on success.
  // The job owns both the chunk and a share of the stream, so neither depends on this frame while
  // it runs.
  auto write_pending = [out, &pending]() -> asio::awaitable<std::optional<std::string>> {
    std::string chunk = std::move(pending);
    pending.clear();
    auto job = [out, chunk = std::move(chunk)]() -> std::optional<std::string> {
      out->write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      if (!*out) return std::generic_category().message(errno ? errno : EIO);
      return std::nullopt;
    };
    co_return co_await core::async::run_blocking(std::move(job));
  };
  for (;;) {
    std::optional<std::string> piece;
    try {
      piece = co_await reader->next();
    } catch (const core::engine::EngineError& e) {
      failure = std::string("stream: ") + e.what();
    }
    // An empty piece without a failure is the normal end of the stream.
    if (failure || !piece) break;
    std::vector<core::container::LogOutput> items;
    try {
      items = splitter.feed(*piece);
    } catch (const std::exception& e) {
      failure = std::string("stream: ") + e.what();
    }
    if (failure) break;
    for (auto& item : items) pending += item.bytes;
    // Pieces are gathered up to a threshold, not cut to it: three pieces of 3000 bytes are held at
    // 6000 and written together at 9000.
    if (pending.size() >= 8192) {
      std::optional<std::string> written = co_await write_pending();
      if (written) failure = "write: " + *written;
      if (failure) break;
    }
  }
  // Writes the remainder below the threshold. After a failure it is dropped, because the caller
  // replaces the whole file anyway.
  if (!failure && !pending.empty()) {
    std::optional<std::string> written = co_await write_pending();
    if (written) failure = "flush: " + *written;
  }
  auto close = [out] {
    out->close();
    return 0;
  };
  // Runs after a failure too, so the file is closed before the caller rewrites or measures it.
  co_await file_job(std::move(close));
  co_return failure;
}

}  // namespace

asio::awaitable<void> write_json_file(fs::path path, nlohmann::json value) {
  std::string text;
  // Encoding comes before any disk work, so a value that cannot be encoded leaves an existing file
  // untouched and is reported as Json, not Io.
  try {
    text = json::write_pretty(value);
  } catch (const std::exception& e) {
    throw BundleError::json(e.what());
  }
  auto job = [path = std::move(path), text = std::move(text)] {
    create_parent(path);
    write_text_file(path, text);
    return 0;
  };
  co_await file_job(std::move(job));
}

asio::awaitable<StagedFile> stat_staged_file(fs::path local_path, std::string zip_path) {
  auto job = [local_path, zip_path = std::move(zip_path)] {
    // The size is read from disk, so call this only after the writer has been awaited.
    const auto size = fs::file_size(local_path);
    return StagedFile{zip_path, local_path, static_cast<std::uint64_t>(size)};
  };
  co_return co_await file_job(std::move(job));
}

std::string bundle_dir_label(const fs::path& folder) {
  const fs::path name = folder.filename();
  const std::string text = name.string();
  // A path ending in a separator has an empty last component. The fallback keeps archive entries
  // from starting with "/" or "../".
  if (text.empty() || text == "." || text == "..") return "container";
  return text;
}

asio::awaitable<void> write_error_document(fs::path path, std::string message, std::optional<std::string> reason) {
  nlohmann::json doc = {{"error", std::move(message)}, {"attempted_at", bundle_timestamp(utc_now())}};
  if (reason) doc["reason"] = std::move(*reason);
  co_await write_json_file(std::move(path), std::move(doc));
}

asio::awaitable<ContainerCollection> collect_container(ContainerInputs in) {
  const std::string dir = container_dir_name(in.target.name, in.target.short_id);
  const fs::path folder = in.context.staging_dir / dir;
  auto make_folder = [folder] {
    fs::create_directories(folder);
    return 0;
  };
  // The folder must exist before the log dump, which opens its file without creating parents.
  co_await file_job(std::move(make_folder));
  const std::string label = bundle_dir_label(folder);
  ContainerCollection out;
  out.files.reserve(3);
  bool unavailable = false;

  send_step(in, BundleContainerStep::Inspect);
  const fs::path inspect_path = folder / "inspect.json";
  const std::string inspect_entry = label + "/inspect.json";
  // The error is copied out of the handler because co_await is not allowed inside a catch block,
  // and the recovery below has to await file writes.
  std::optional<BundleError> inspect_failure;
  try {
    InspectCollection inspect = co_await collect_container_inspect(in.context.client, in.target.id, folder,
                                                                   in.target.inspect, in.redact);
    for (auto& e : inspect.errors) out.errors.push_back(std::move(e));
    out.redacted_env_key_count = inspect.redacted_env_key_count;
    out.image_ref = std::move(inspect.image_ref);
  } catch (const BundleError& e) {
    inspect_failure = e;
  }
  // Only a missing container sets unavailable. After any other inspect failure the logs are still
  // requested and statistics run as usual.
  if (inspect_failure && inspect_failure->kind() == BundleError::Kind::TargetNotFound) {
    unavailable = true;
    out.errors.push_back(manifest_error(inspect_entry, "container vanished"));
    co_await write_error_document(inspect_path, "container vanished", std::nullopt);
  } else if (inspect_failure) {
    const std::string text = inspect_failure->what();
    co_await write_error_document(inspect_path, "failed to collect inspect", text);
    out.errors.push_back(manifest_error(inspect_entry, "inspect failed: " + text));
  }
  // Every branch above has left an inspect.json, either the real document or an error document, so
  // there is a file to measure.
  StagedFile inspect_file = co_await stat_staged_file(inspect_path, inspect_entry);
  out.files.push_back(std::move(inspect_file));

  send_step(in, BundleContainerStep::Logs);
  const fs::path logs_path = folder / "logs.txt";
  const std::string logs_entry = label + "/logs.txt";
  // The placeholder keeps logs.txt in the bundle, while the manifest error says why it has no log
  // lines.
  if (unavailable) {
    auto job = [logs_path] {
      create_parent(logs_path);
      write_text_file(logs_path, "*** container unavailable: skipped logs collection ***\n");
      return 0;
    };
    co_await file_job(std::move(job));
    StagedFile logs_file = co_await stat_staged_file(logs_path, logs_entry);
    out.files.push_back(std::move(logs_file));
    out.errors.push_back(manifest_error(logs_entry, "container unavailable: inspect failed"));
  } else {
    std::optional<std::string> failure = co_await dump_logs(in.context.client, in.target.id, in.window, logs_path);
    if (failure) {
      // Overwrites whatever the dump managed to write, so partial logs are not mistaken for
      // complete ones.
      std::string line = "*** failed to collect logs: " + *failure + " ***\n";
      auto job = [logs_path, line] {
        write_text_file(logs_path, line);
        return 0;
      };
      co_await file_job(std::move(job));
    }
    StagedFile logs_file = co_await stat_staged_file(logs_path, logs_entry);
    out.files.push_back(std::move(logs_file));
    if (failure) out.errors.push_back(manifest_error(logs_entry, *failure));
  }

  send_step(in, BundleContainerStep::Stats);
  // The values are matched by position to the fields of StatsInputs, so reordering that struct
  // means reordering this list.
  StatsInputs stats{in.target.id, folder, in.stats_host_id, in.context, in.app, in.window, unavailable};
  StatsCollection collected = co_await collect_container_stats(std::move(stats));
  out.files.push_back(std::move(collected.file));
  if (collected.error) out.errors.push_back(std::move(*collected.error));
  if (collected.note) out.notes.push_back(std::move(*collected.note));
  co_return out;
}

}  // namespace tidewharf::gui::services::diagnostic
