/*
 * Installs and finds the helm and k3d executables. An install command builds a coroutine with its
 * own feed settings and progress sender, hands it to the stream registry and replies. The
 * coroutine then makes the folder, asks the feed for the latest release, reads the published
 * digest and streams the file to disk while hashing it. A file whose digest matches is made
 * executable and renamed into place, after which it is run for its version. Errors travel as
 * CommandError, and a closed progress channel is what stops a running transfer.
 */
#include "gui/commands/k8s/tools.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "core/async/blocking.hpp"
#include "core/managed_binary/download_file.hpp"
#include "core/managed_binary/error.hpp"
#include "core/managed_binary/feed_env.hpp"
#include "core/managed_binary/status.hpp"
#include "core/managed_binary/unpack.hpp"
#include "core/registry_http/streaming_get.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/commands/k8s/k3d.hpp"
#include "gui/streaming/channel_pump.hpp"
#include "json/text_reader.hpp"
#include "platform/unicode_space.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

namespace asio = boost::asio;
namespace mb = core::managed_binary;
namespace rh = core::registry_http;
using core::error::CommandError;

constexpr const char* kHelmRepository = "helm/helm";
constexpr const char* kK3dRepository = "k3d-io/k3d";
constexpr const char* kK3dChecksumAsset = "sha256sum.txt";

CommandError http_error(std::string text) { return CommandError(CommandError::Kind::HttpClientError, std::move(text)); }

CommandError io_error(const std::error_code& ec) { return CommandError(core::error::IoError::from(ec)); }

// The managed-binary failures of the file steps as the commands report them.
CommandError tool_file_error(const mb::ManagedBinaryError& e) {
  // An I/O failure keeps its own kind and details, so it is tested before the text-based cases.
  if (const auto* io = e.get_if<core::error::IoError>()) return CommandError(*io);
  if (const auto* extract = e.get_if<mb::ArchiveExtractFailed>()) {
    // The extractor's text for a missing "helm" entry is recognised by building the same text
    // again and comparing. Other extraction failures pass their text through unchanged.
    if (extract->text == mb::entry_not_found_text("helm")) {
      return CommandError(CommandError::Kind::Error, "Helm binary not found in archive");
    }
    return CommandError(CommandError::Kind::Error, extract->text);
  }
  return CommandError::other(e.message());
}

// The list is built on the first call and lives as long as the program, so the returned reference
// stays valid across a caller's suspensions.
const std::vector<std::pair<std::string, std::string>>& tool_feed_headers() {
  static const std::vector<std::pair<std::string, std::string>> headers{{"User-Agent", "Tidewharf"}};
  return headers;
}

// The hosts a download (or its checksum file) may go to: the feed's, and
// helm's download base.
std::vector<std::string> tool_download_hosts(const ToolFeed& feed) {
  // Works on a copy, so the feed's own list does not grow from one call to the next. A helm base
  // that yields no host adds nothing.
  std::vector<std::string> hosts = feed.client.allowed_hosts;
  if (auto host = mb::https_host_part(feed.helm_base)) hosts.emplace_back(*host);
  return hosts;
}

struct FeedAnswer {
  unsigned status = 0;
  std::string body;  // a non-success answer's body too
};

// A small answer read whole; every hop, the first included, is held to
// `fetch`'s rule before it is asked.
asio::awaitable<FeedAnswer> feed_get(const ToolFeed& feed, std::string url, mb::ReleaseFetch fetch) {
  const std::vector<std::string> hosts = tool_download_hosts(feed);
  // The redirect callback below is asked about later addresses, so a download's starting address
  // has to be tested here. A release lookup skips this test because its address is built from the
  // feed's own base.
  if (fetch == mb::ReleaseFetch::Download && !mb::is_trusted_download_url(url, hosts)) {
    throw http_error("download address " + url + " is not on an allowed host");
  }
  // Shared between this coroutine and the callback: the callback moves away with the request, and
  // the text is read here once the transfer has ended.
  auto body = std::make_shared<std::string>();
  rh::StreamingGetRequest request{.url = std::move(url), .headers = tool_feed_headers()};
  request.allow_redirect = [fetch, base = feed.client.api_base, hosts](std::string_view next) {
    return mb::redirect_allowed(fetch, next, base, hosts);
  };
  request.on_chunk = [body](std::string_view chunk) { body->append(chunk); };
  rh::StreamingGetResult result;
  try {
    result = co_await rh::streaming_get_on_thread(feed.client.http, std::move(request));
  } catch (const rh::RegistryHttpError& e) {
    throw http_error(e.what());
  }
  const bool success = result.status >= 200 && result.status <= 299;
  // The answer's text comes from one of two places. A 200 hands over what the callback gathered,
  // while a 404 hands over the error body kept by the transfer, so callers can read either the
  // same way.
  co_return FeedAnswer{result.status, success ? std::move(*body) : std::move(result.error_body)};
}

// Fetches and decodes a repository's release record; the type argument chooses which JSON shape is
// read. The status is left unread, so an error page that does not decode as a release surfaces as
// the decoding error.
template <class Release>
asio::awaitable<Release> latest_release(const ToolFeed& feed, const char* repository) {
  std::string url = mb::release_url(feed.client.api_base, repository, std::nullopt);
  FeedAnswer answer = co_await feed_get(feed, std::move(url), mb::ReleaseFetch::Release);
  try {
    co_return json::read_text<Release>(answer.body);
  } catch (const json::Error& e) {
    throw http_error(std::string("error decoding response body: ") + e.what());
  }
}

// A checksum answer outside 2xx ends the install like a release file's.
asio::awaitable<std::string> checksum_text(const ToolFeed& feed, std::string url) {
  // A second copy is moved into the request, because the address is still needed for the error
  // text after the await.
  std::string address = url;
  FeedAnswer answer = co_await feed_get(feed, std::move(address), mb::ReleaseFetch::Download);
  if (answer.status >= 400 && answer.status <= 599) throw http_error(mb::unexpected_status_text(url, answer.status));
  // Bytes that are not valid UTF-8 are replaced instead of raising an error, so the digest search
  // gets text to work on.
  co_return platform::utf8_lossy(answer.body);
}

CommandError checksum_not_found(std::string_view file) {
  return CommandError::other("Checksum not found for " + std::string(file));
}

// Builds a progress record by the position of its alternative: 0 carries the bytes so far and the
// total, 1 carries nothing and follows a matching digest, 2 carries the installed version.
// Reordering the alternatives in the record type would change what these numbers send.
template <std::size_t I, class... A>
ToolInstallProgress tool_frame(A&&... args) {
  ToolInstallProgress frame;
  frame.value.emplace<I>(std::forward<A>(args)...);
  return frame;
}

// When the next "downloading" record is due: the pieces the transfer hands
// over (16 KiB at most) are gathered into chunks of 256 KiB, or of what
// arrived within 50 ms when the file trickles in, since every record crosses
// the stream to the front-end and costs far more than writing the piece.
class DownloadChunks {
 public:
  // Takes the running total, not the size of a piece, and the total must never shrink because the
  // subtraction is unsigned. With 16 KiB pieces arriving quickly, the first is reported at 16 KiB
  // and the next record falls at 272 KiB, once 256 KiB more have come. A true answer also marks
  // that total as reported, so ask once per piece and send when told to.
  bool due(std::uint64_t bytes) {
    const auto now = std::chrono::steady_clock::now();
    if (bytes - reported_ < kChunkBytes && now - last_ < kChunkTime) return false;
    reported_ = bytes;
    last_ = now;
    return true;
  }
  // Tells whether bytes arrived after the last record. A fast 300 KiB file reported at 16 and 272
  // KiB still owes one for 300; an empty file owes none.
  bool pending(std::uint64_t bytes) const { return bytes != reported_; }

 private:
  static constexpr std::uint64_t kChunkBytes = 256 * 1024;
  static constexpr auto kChunkTime = std::chrono::milliseconds(50);
  std::uint64_t reported_ = 0;
  // Starts at the clock's epoch, so the first piece normally counts as overdue and is reported
  // without waiting for a full chunk.
  std::chrono::steady_clock::time_point last_{};
};

// Holds a file whose digest has matched. The holder must keep it until the contents have been
// unpacked or renamed, since the file on disk goes with it.
struct VerifiedDownload {
  std::shared_ptr<mb::AssetDownloadFile> file;
};

// The release file streamed into a fresh file in the tool folder, hashed as
// it comes, one "downloading" record per chunk; compared with the published
// digest at its end. A stopped install (its channel closed) abandons the
// transfer; the file goes with the object.
asio::awaitable<VerifiedDownload> download_verified(const ToolFeed& feed, const std::filesystem::path& dir,
                                                    std::string url, std::string_view file_name,
                                                    const std::string& expected,
                                                    const std::shared_ptr<ToolProgress>& progress) {
  const std::vector<std::string> hosts = tool_download_hosts(feed);
  // Tested before the file is created, so a refused address leaves nothing in the tool folder.
  if (!mb::is_trusted_download_url(url, hosts)) throw http_error("download address " + url + " is not on an allowed host");
  std::shared_ptr<mb::AssetDownloadFile> file;
  try {
    file = std::make_shared<mb::AssetDownloadFile>(dir, file_name);
  } catch (const mb::ManagedBinaryError& e) {
    throw tool_file_error(e);
  }
  // Filled when the response head arrives and read with each record. It stays empty when the
  // server gives no length, and the front-end then receives a byte count without a total.
  auto total = std::make_shared<std::optional<std::uint64_t>>();
  rh::StreamingGetRequest request{.url = url, .headers = tool_feed_headers()};
  request.allow_redirect = [base = feed.client.api_base, hosts](std::string_view next) {
    return mb::redirect_allowed(mb::ReleaseFetch::Download, next, base, hosts);
  };
  request.on_head = [total](unsigned, std::optional<std::uint64_t> length) { *total = length; };
  auto chunks = std::make_shared<DownloadChunks>();
  request.on_chunk = [progress, total, file, chunks](std::string_view chunk) {
    // The piece is written before the count is read, so a record includes the bytes that caused
    // it.
    file->write(chunk);
    if (chunks->due(file->bytes())) progress->send(tool_frame<0>(ToolDownloading{file->bytes(), *total}));
  };
  // Ties the transfer to its listener: once the progress channel is closed this turns true and the
  // transfer gives up.
  request.cancelled = [progress] { return !progress->open(); };
  rh::StreamingGetResult answer;
  std::optional<CommandError> failure;
  try {
    // Failures of the file and of the connection both come out of this await, and each is turned
    // into the command's own error kind.
    answer = co_await rh::streaming_get_on_thread(feed.client.http, std::move(request));
  } catch (const mb::ManagedBinaryError& e) {
    failure = tool_file_error(e);
  } catch (const rh::RegistryHttpError& e) {
    failure = http_error(e.what());
  }
  if (failure) throw std::move(*failure);
  // The status is judged before the digest, so a 404 is reported as an unexpected status and not
  // as a checksum mismatch.
  if (answer.status < 200 || answer.status > 299) throw http_error(mb::unexpected_status_text(url, answer.status));
  // Sends the closing count for bytes that arrived since the last record, so the front-end sees
  // the full size before the next stage.
  if (chunks->pending(file->bytes())) progress->send(tool_frame<0>(ToolDownloading{file->bytes(), *total}));
  // Ends the file and yields its digest on a blocking worker, which keeps disk work off the
  // coroutine's executor. It has to come after the last write.
  auto finish = [file] { return file->finish(); };
  std::string actual;
  try {
    actual = co_await core::async::run_blocking(std::move(finish));
  } catch (const mb::ManagedBinaryError& e) {
    failure = tool_file_error(e);
  }
  if (failure) throw std::move(*failure);
  // The digests are compared as exact text. On a mismatch the exception releases the file, so the
  // caller never gets a path to it.
  if (actual != expected) throw CommandError::other("Checksum mismatch: expected " + expected + ", got " + actual);
  co_return VerifiedDownload{std::move(file)};
}

// Steps 1 and 2 of both installs: the tool folder, then the first record.
asio::awaitable<std::filesystem::path> prepare_tool_dir(const shell::AppHandle& app, ToolProgress& progress) {
  const std::filesystem::path dir = k8s_tool_dir(app);
  // The error code is returned from the worker and turned into an exception here. A folder that
  // already exists is not an error, so repeated installs pass.
  auto create = [dir] {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return ec;
  };
  const std::error_code ec = co_await core::async::run_blocking(std::move(create));
  if (ec) throw io_error(ec);
  // Sent before the release lookup, with zero bytes and no total, so the front-end can show
  // activity while the feed is still being asked.
  progress.send(tool_frame<0>(ToolDownloading{0, std::nullopt}));
  co_return dir;
}

// Standard output of a version run that exited 0, decoded and trimmed.
asio::awaitable<std::optional<std::string>> version_output(const std::filesystem::path& program,
                                                           std::vector<std::string> args) {
  // Runs the program and waits for it to end. The text keeps the whitespace it was printed with;
  // callers trim it where they need to.
  platform::ChildCommand command;
  command.program = program.string();
  command.args = std::move(args);
  std::optional<platform::CapturedRun> run;
  try {
    run = co_await platform::run_captured(std::move(command));
  } catch (const std::system_error&) {
    // A tool that cannot start has no version to report; the caller's
    // fallback says so.
  }
  // A program that could not start and one that exited with another code both give no value, so
  // callers need a single fallback.
  if (!run || run->exit_code != 0) co_return std::nullopt;
  co_return platform::utf8_lossy(run->out);
}

// `from` made executable and renamed over `to`, on the blocking workers.
asio::awaitable<void> place_executable(std::filesystem::path from, std::filesystem::path to) {
  // The mode is set before the rename, so the final name never refers to a freshly installed file
  // that cannot be executed. Both paths must be on one file system, because rename does not copy
  // across; the installs ensure this by working inside the tool folder.
  auto place = [from, to] {
    if (::chmod(from.c_str(), 0755) != 0) return std::error_code(errno, std::generic_category());
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return ec;
  };
  const std::error_code ec = co_await core::async::run_blocking(std::move(place));
  if (ec) throw io_error(ec);
}

using ToolInstall = asio::awaitable<void> (*)(std::shared_ptr<shell::AppHandle>, ToolFeed, ToolProgress);

// Wires an install to the caller's channel. The install gets shared ownership of the app and its
// own feed and sender, so it does not lean on the context or invocation references after the
// command has replied.
asio::awaitable<std::string> start_tool_install(const CommandContext& ctx, Invocation& inv, const char* scope,
                                                const char* id, ToolInstall install) {
  auto channel = inv.channel();
  const auto executor = co_await asio::this_coro::executor;
  auto [sender, receiver] = streaming::make_task_progress<ToolInstallProgress>(executor);
  streams::StreamKey key = streams::build_stream_key(scope, id);
  // The install coroutine is only created at this point and does not run until the stream drives
  // it, so registration under the key comes first.
  streaming::TaskStream<ToolInstallProgress> source(std::move(receiver),
                                                    install(ctx.app, read_tool_feed(), std::move(sender)));
  co_await streaming::stream_to_channel(ctx.state.stream_registry, std::move(key), std::move(channel),
                                        std::move(source));
  // The reply is a JSON null; the outcome of the install reaches the front-end through the
  // channel.
  co_return "null";
}

}  // namespace

std::filesystem::path k8s_tool_dir(const shell::AppHandle& app) {
  try {
    return app.app_data_dir() / "bin";
  } catch (const shell::ShellPathError& e) {
    throw CommandError::other(std::string("Failed to resolve app data dir: ") + e.what());
  }
}

std::filesystem::path managed_helm_path(const shell::AppHandle& app) { return k8s_tool_dir(app) / "helm"; }
std::filesystem::path managed_k3d_path(const shell::AppHandle& app) { return k8s_tool_dir(app) / "k3d"; }

std::optional<std::filesystem::path> resolve_helm_binary(const shell::AppHandle& app) {
  // Resolving the data folder can throw, and then PATH is not searched at all.
  std::filesystem::path managed = managed_helm_path(app);
  if (mb::metadata_readable(managed)) return managed;
  return platform::find_program("helm");
}

CommandError helm_output_error(const platform::CapturedRun& run) {
  std::string text = platform::trim_unicode_space(platform::utf8_lossy(run.err));
  // The fallback is chosen after trimming, so standard error holding just a newline counts as
  // empty. When both outputs are blank the error carries an empty text.
  if (text.empty()) text = platform::trim_unicode_space(platform::utf8_lossy(run.out));
  return CommandError(CommandError::Kind::Command, std::move(text));
}

// Fixed when the program is built, not read from the running machine. A build for anything other
// than 64-bit ARM answers "amd64".
std::string_view tool_arch() {
#if defined(__aarch64__)
  return "arm64";
#else
  return "amd64";
#endif
}

// Expects the version without a leading "v", since one is added here: "3.14.0" and "amd64" give
// "helm-v3.14.0-linux-amd64.tar.gz".
std::string helm_archive_name(std::string_view version, std::string_view arch) {
  return "helm-v" + std::string(version) + "-linux-" + std::string(arch) + ".tar.gz";
}

std::string k3d_asset_name(std::string_view arch) { return "k3d-linux-" + std::string(arch); }

// Leading blanks are skipped and the token ends at the next blank or the end of the text: " ab12
// helm.tar.gz" gives "ab12". Blank text gives no value. The token is not checked for length or hex
// digits; a wrong one fails later in the comparison.
std::optional<std::string> checksum_document_digest(std::string_view body) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t start = body.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t end = body.find_first_of(kSpace, start);
  return std::string(body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// Consumes the list line by line from the front. For "aa  k3d-darwin-arm64\nbb  k3d-linux-amd64"
// and "k3d-linux-amd64", the first line is dropped with its newline and the second gives "bb".
std::optional<std::string> checksum_list_digest(std::string_view body, std::string_view file) {
  while (!body.empty()) {
    const std::size_t lf = body.find('\n');
    std::string_view line = body.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find(file) != std::string_view::npos) return checksum_document_digest(line);
    // A last line without a newline has been examined by now, and npos + 1 would wrap to zero and
    // loop forever on the same text.
    if (lf == std::string_view::npos) break;
    body.remove_prefix(lf + 1);
  }
  return std::nullopt;
}

ToolFeed read_tool_feed() { return ToolFeed{mb::read_release_feed_env(), mb::read_helm_download_base()}; }

asio::awaitable<mb::ReleaseSummary> latest_k3d_release(const ToolFeed& feed) {
  co_return co_await latest_release<mb::ReleaseSummary>(feed, kK3dRepository);
}

asio::awaitable<void> download_helm(std::shared_ptr<shell::AppHandle> app, ToolFeed feed, ToolProgress progress) {
  // The sender is put under shared ownership because the transfer's callbacks use it as well as
  // this coroutine.
  auto shared_progress = std::make_shared<ToolProgress>(std::move(progress));
  const std::filesystem::path dir = co_await prepare_tool_dir(*app, *shared_progress);
  const HelmLatestRelease release = co_await latest_release<HelmLatestRelease>(feed, kHelmRepository);
  // Serves twice: it names the archive to fetch, and it is the version reported if the new helm
  // will not state its own.
  const std::string version = mb::release_version(release.tag_name);
  const std::string archive = helm_archive_name(version, tool_arch());
  const std::string url = feed.helm_base + "/" + archive;
  // No digest, no install: nothing unverified is ever unpacked.
  // Named before the co_await: GCC 12 destroys a temporary of a co_await
  // expression twice.
  std::string checksum_url = url + ".sha256sum";
  const std::string checksum = co_await checksum_text(feed, std::move(checksum_url));
  const std::optional<std::string> expected = checksum_document_digest(checksum);
  if (!expected) throw checksum_not_found(archive);
  VerifiedDownload download = co_await download_verified(feed, dir, url, archive, *expected, shared_progress);
  // Marks the end of the transfer and the digest check; unpacking and placing follow.
  shared_progress->send(tool_frame<1>());
  const std::filesystem::path target = managed_helm_path(*app);
  // Unpacked beside the working helm and renamed over it: any failure
  // leaves the old one as it was.
  const std::filesystem::path staged = mb::unique_file_beside(dir, "helm", ".staged");
  const std::filesystem::path archive_path = download.file->path();
  // Removes the staged file on every way out, including a half-written one after a failed unpack.
  // After a successful rename the path no longer exists and the removal does nothing.
  struct StagedHelm {
    std::filesystem::path path;
    ~StagedHelm() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } staged_guard{staged};
  // Extraction failures come back as a value, already worded for the command, and are thrown on
  // the coroutine's side. The archive must still exist here, which is why the download is held
  // until the new helm is in place.
  auto unpack = [archive_path, staged]() -> std::optional<CommandError> {
    try {
      mb::extract_tar_gz_entry_named(archive_path, "helm", staged);
    } catch (const mb::ManagedBinaryError& e) {
      return tool_file_error(e);
    }
    return std::nullopt;
  };
  std::optional<CommandError> unpacked = co_await core::async::run_blocking(std::move(unpack));
  if (unpacked) throw std::move(*unpacked);
  co_await place_executable(staged, target);
  // The archive has served its purpose, so it is released before the version run instead of at the
  // end of the coroutine.
  download.file.reset();
  std::vector<std::string> args{"version", "--short"};
  std::optional<std::string> printed = co_await version_output(target, std::move(args));
  std::string installed = printed ? platform::trim_unicode_space(*printed) : version;
  shared_progress->send(tool_frame<2>(std::move(installed)));
}

asio::awaitable<void> download_k3d(std::shared_ptr<shell::AppHandle> app, ToolFeed feed, ToolProgress progress) {
  auto shared_progress = std::make_shared<ToolProgress>(std::move(progress));
  const std::filesystem::path dir = co_await prepare_tool_dir(*app, *shared_progress);
  const mb::ReleaseSummary release = co_await latest_k3d_release(feed);
  const std::string asset_name = k3d_asset_name(tool_arch());
  // The asset pointers refer to entries of the release, so that object must stay alive and
  // unchanged until the download address has been read below.
  const mb::ReleaseAsset* asset = mb::find_release_asset(release.assets, asset_name);
  if (!asset) throw CommandError::other("Asset not found: " + asset_name);
  const mb::ReleaseAsset* sums = mb::find_release_asset(release.assets, kK3dChecksumAsset);
  if (!sums) throw checksum_not_found(asset_name);
  // The checksum list is a release asset of its own, covering several files, so the digest is
  // looked up by asset name. Helm's checksum document is read for its first token instead.
  const std::string list = co_await checksum_text(feed, sums->browser_download_url);
  const std::optional<std::string> expected = checksum_list_digest(list, asset_name);
  if (!expected) throw checksum_not_found(asset_name);
  // This release file is the executable itself, so there is no unpacking and the verified download
  // is what gets renamed.
  VerifiedDownload download =
      co_await download_verified(feed, dir, asset->browser_download_url, "k3d", *expected, shared_progress);
  shared_progress->send(tool_frame<1>());
  const std::filesystem::path target = managed_k3d_path(*app);
  // One rename: a lookup sees the old k3d or the new one, never none.
  co_await place_executable(download.file->path(), target);
  // Released after the rename; doing it earlier would take the file away before it reached its
  // final name.
  download.file.reset();
  std::vector<std::string> args{"version"};
  std::optional<std::string> printed = co_await version_output(target, std::move(args));
  std::string installed = "unknown";
  // Three outcomes: the parsed version if the output has the expected form, else the whole output
  // trimmed, else "unknown" when the run gave nothing.
  if (printed) installed = parse_k3d_version(*printed).value_or(platform::trim_unicode_space(*printed));
  shared_progress->send(tool_frame<2>(std::move(installed)));
}

namespace k8s_commands {

// Helm and k3d use different keys, so starting one install does not stop the other.
asio::awaitable<std::string> k8s_helm_install(const CommandContext& ctx, Invocation& inv) {
  co_return co_await start_tool_install(ctx, inv, "helm-install", "helm", &download_helm);
}

asio::awaitable<std::string> k8s_install_k3d(const CommandContext& ctx, Invocation& inv) {
  co_return co_await start_tool_install(ctx, inv, "k3d-install", "k3d", &download_k3d);
}

asio::awaitable<std::string> k8s_helm_check(const CommandContext& ctx, Invocation&) {
  std::optional<std::filesystem::path> helm = resolve_helm_binary(*ctx.app);
  // Starts as the empty alternative and is replaced only by a successful version run. A helm that
  // is absent, cannot start or exits with an error therefore gives the same answer.
  HelmStatus status{std::monostate{}};
  if (helm) {
    std::vector<std::string> args{"version", "--short"};
    std::optional<std::string> printed = co_await version_output(*helm, std::move(args));
    if (printed) status.value.emplace<0>(HelmVersion{platform::trim_unicode_space(*printed)});
  }
  co_return json::to_text(status);
}

}  // namespace k8s_commands

}  // namespace tidewharf::gui::commands::k8s
