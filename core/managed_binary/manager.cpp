/*
 * Runs one install of a managed tool as a coroutine and reports it as frames on a progress
 * channel. start_managed_binary_install makes the channel and spawns run_install_task, which
 * awaits download_verify_install_release and turns a ManagedBinaryError into a last error frame.
 * That run looks the release up, finds the expected checksum, streams the asset to disk while
 * hashing it, and hands the file and both checksums to the staged install. The HTTP client's
 * exceptions are mapped to ManagedBinaryError at each transfer. Between transfers, a send that
 * finds the consumer gone ends the run by throwing.
 */
#include "core/managed_binary/manager.hpp"

#include <atomic>
#include <memory>
#include <system_error>

#include "core/async/blocking.hpp"
#include "core/async/spawn.hpp"
#include "core/managed_binary/checksum_source.hpp"
#include "core/managed_binary/download_file.hpp"
#include "core/managed_binary/release.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::managed_binary {
namespace {

namespace asio = boost::asio;
namespace rh = registry_http;
using ipc::TrivyInstallProgress;

// Positions of the alternatives in the frame's variant, passed to emplace by install_frame. They
// must follow the order in which the variant declares its types; a reordering there has to be
// repeated here.
constexpr std::size_t kResolving = 0, kDownloadingChecksum = 1, kDownloading = 2, kVerifying = 3, kExtracting = 4,
                      kInstalling = 5, kCompleted = 6, kFailed = 7;

template <std::size_t N, class... A>
TrivyInstallProgress install_frame(A&&... args) {
  TrivyInstallProgress frame;
  frame.value.emplace<N>(std::forward<A>(args)...);
  return frame;
}

// An awaited step: a consumer that is gone ends the run. GCC 12 destroys a
// temporary of a co_await expression twice, so no co_await here has one:
// frames are named first.
asio::awaitable<void> send_frame(InstallProgressSender& progress, const TrivyInstallProgress& frame) {
  // The channel gets a copy it may move from, so the caller's const frame stays whole.
  TrivyInstallProgress sent = frame;
  if (!co_await progress.send(std::move(sent))) throw ManagedBinaryError(OtherFailure{"install stream closed"});
}

// The steps without data.
template <std::size_t N>
asio::awaitable<void> send_step(InstallProgressSender& progress) {
  const TrivyInstallProgress frame = install_frame<N>();
  co_await send_frame(progress, frame);
}

const std::vector<std::pair<std::string, std::string>>& feed_headers() {
  static const std::vector<std::pair<std::string, std::string>> headers{{"User-Agent", "Tidewharf"}};
  return headers;
}

// A small answer read whole, its redirects held to `fetch`'s rule. A refused
// hop is an untrusted address; any other transfer failure is the feed
// being unreachable, `context` + the client's text.
asio::awaitable<std::pair<rh::StreamingGetResult, std::string>> fetch_whole(const ManagedBinarySpec& spec,
                                                                           std::string url, ReleaseFetch fetch,
                                                                           std::string context) {
  // The spec must arrive with its http_client set: the pointer is dereferenced directly here and
  // in the later steps.
  const ReleaseFeedClient& client = *spec.http_client;
  auto body = std::make_shared<std::string>();
  rh::StreamingGetRequest request{.url = url, .headers = feed_headers()};
  // The base and the host list are copied into the callback, because it runs for the transfer's
  // thread and must not reach into the caller's spec.
  request.allow_redirect = [fetch, base = client.api_base, hosts = spec.allowed_hosts](std::string_view next) {
    return redirect_allowed(fetch, next, base, hosts);
  };
  request.on_chunk = [body](std::string_view chunk) { body->append(chunk); };
  try {
    auto result = co_await rh::streaming_get_on_thread(client.http, std::move(request));
    // The body is taken only once the transfer has answered, when no further chunk is due to be
    // appended.
    co_return std::pair{std::move(result), std::move(*body)};
  } catch (const rh::RedirectRefused& e) {
    throw ManagedBinaryError(UntrustedDownloadUrl{e.url()});
  } catch (const rh::RegistryHttpError& e) {
    throw ManagedBinaryError(GithubUnreachable{context + e.what()});
  }
}

// A checksums file is text; a byte-order mark of UTF-8 is dropped.
std::string checksums_text(std::string body) {
  // Left in place, the mark would become part of the first line, and the digest there would no
  // longer read as one.
  if (body.starts_with("\xEF\xBB\xBF")) body.erase(0, 3);
  return platform::utf8_lossy(body);
}

asio::awaitable<std::string> expected_checksum(const ManagedBinarySpec& spec, const ReleaseSummary& release,
                                               const ReleaseAsset& asset, const std::string& version) {
  // With no address, the asset's digest or the release notes decide and no request is made. With
  // one, the file has the last word: a failed fetch or a missing entry ends the run and does not
  // fall back to the digest.
  const auto url = checksums_file_url(asset, spec.checksum_file, version, spec.allowed_hosts);
  if (!url) co_return checksum_without_manifest(release, asset);
  std::string address = *url;
  std::string no_context;
  auto [answer, body] = co_await fetch_whole(spec, std::move(address), ReleaseFetch::Download, std::move(no_context));
  // An error status comes back as an answer and not as an exception. Without this check an error
  // page would be searched for the asset's name.
  if (answer.status < 200 || answer.status > 299) {
    throw ManagedBinaryError(GithubUnreachable{unexpected_status_text(*url, answer.status)});
  }
  co_return checksum_from_manifest(checksums_text(std::move(body)), asset.name);
}

// The downloaded file together with the hash its finish() gave. The pointer is kept until the
// staged install has read the file by its path.
struct DownloadedAsset {
  std::shared_ptr<AssetDownloadFile> file;
  std::string sha256;
};

// Streamed into a fresh file in the install folder, hashed as it comes; the
// byte counts are offered to the consumer without waiting for it. The
// transfer's thread shares what it touches, so it never outlives it.
asio::awaitable<DownloadedAsset> download_asset(const ManagedBinarySpec& spec, const ReleaseAsset& asset,
                                                InstallProgressSender& progress) {
  auto file = std::make_shared<AssetDownloadFile>(spec.install_dir, asset.name);
  // Set by on_head and read by on_chunk, hence shared between the two. It stays empty when the
  // answer names no length, and the downloading frames then carry no total.
  auto total = std::make_shared<std::optional<std::uint64_t>>();
  auto offer = progress.offerer();
  rh::StreamingGetRequest request{.url = asset.browser_download_url, .headers = feed_headers()};
  request.allow_redirect = [hosts = spec.allowed_hosts, base = spec.http_client->api_base](std::string_view next) {
    return redirect_allowed(ReleaseFetch::Download, next, base, hosts);
  };
  request.on_head = [offer, total](unsigned, std::optional<std::uint64_t> length) {
    *total = length;
    // A first frame with 0 bytes tells the consumer the total before the first chunk is written.
    offer(install_frame<kDownloading>(ipc::TrivyDownloading{0, length}));
  };
  request.on_chunk = [offer, total, file](std::string_view chunk) {
    // Written before the count is offered, so the frame includes this chunk: after a first chunk
    // of 1024 bytes it says 1024.
    file->write(chunk);
    offer(install_frame<kDownloading>(ipc::TrivyDownloading{file->bytes(), *total}));
  };
  // No send is awaited during the transfer, so a departed consumer is noticed through this probe.
  // The client then throws TransferCancelled, which becomes Cancelled below.
  request.cancelled = [open = progress.open_probe()] { return !open(); };
  rh::StreamingGetResult answer;
  try {
    answer = co_await rh::streaming_get_on_thread(spec.http_client->http, std::move(request));
  } catch (const rh::TransferCancelled&) {
    throw ManagedBinaryError(Cancelled{});
  } catch (const rh::RedirectRefused& e) {
    throw ManagedBinaryError(UntrustedDownloadUrl{e.url()});
  } catch (const rh::RegistryHttpError& e) {
    throw ManagedBinaryError(GithubUnreachable{e.what()});
  }
  // Checked before finish(), so that the body of an error answer is not hashed and passed on as
  // the asset.
  if (answer.status < 200 || answer.status > 299) {
    throw ManagedBinaryError(GithubUnreachable{unexpected_status_text(asset.browser_download_url, answer.status)});
  }
  // Named before the co_await: GCC 12 destroys a temporary lambda of a
  // co_await expression twice (its captured paths freed twice).
  auto blocking_work = [file] { return file->finish(); };
  std::string sha = co_await async::run_blocking(std::move(blocking_work));
  co_return DownloadedAsset{std::move(file), std::move(sha)};
}

StagedInstallTarget staged_target_of(const ManagedBinarySpec& spec) {
  return {spec.install_dir, spec.name, spec.version_args, spec.version_parser};
}

// The spec and the sender are taken by value: they live in this coroutine's frame, and the
// references handed down stay valid for the whole detached run.
asio::awaitable<void> run_install_task(ManagedBinarySpec spec, std::optional<std::string> version, bool update_mode,
                                       InstallProgressSender progress) {
  // Kept outside the handler because co_await is not allowed inside a catch block; the frame is
  // built there and sent afterwards.
  std::optional<TrivyInstallProgress> failure;
  try {
    (void)co_await download_verify_install_release(spec, std::move(version), update_mode, progress);
  } catch (const ManagedBinaryError& e) {
    failure = install_failure_frame(e);
  }
  // A consumer already gone hears nothing more.
  if (failure) {
    TrivyInstallProgress last = std::move(*failure);
    (void)co_await progress.send(std::move(last));
  }
  co_await progress.finish();
}

}  // namespace

asio::awaitable<ReleaseSummary> fetch_github_release(const ManagedBinarySpec& spec, const std::optional<std::string>& version) {
  const std::string url = release_url(spec.http_client->api_base, spec.repository, version);
  std::string context = spec.repository + ": ";
  auto [answer, body] = co_await fetch_whole(spec, url, ReleaseFetch::Release, std::move(context));
  // The client's error text is preferred when there is one, else the collected chunks. For a
  // status outside 200 to 299 the callee throws before reading either.
  co_return release_from_answer(spec.repository, url, answer.status, answer.error_body.empty() ? body : answer.error_body);
}

// The kind code is what the consumer can branch on, the message is for people, and the details
// stay null.
ipc::TrivyInstallProgress install_failure_frame(const ManagedBinaryError& e) {
  return install_frame<kFailed>(ipc::TrivyFailure{std::string(e.kind_code()), e.message(), std::nullopt});
}

asio::awaitable<InstalledTool> download_verify_install_release(const ManagedBinarySpec& spec,
                                                               std::optional<std::string> requested_version,
                                                               bool update_mode, InstallProgressSender& progress) {
  // The previous install stays in place whatever the mode: it is replaced
  // only once its successor has been verified and probed.
  (void)update_mode;
  const auto dir = spec.install_dir;
  auto blocking_work2 = [dir] {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // A folder that already exists is no error, so updates pass through here too.
    if (ec) throw ManagedBinaryError(error::IoError::from(ec));
    return true;
  };
  co_await async::run_blocking(std::move(blocking_work2));
  // A consumer that left while the folder was being made ends the run before the first request.
  if (!progress.open()) throw ManagedBinaryError(Cancelled{});
  co_await send_step<kResolving>(progress);
  const ReleaseSummary release = co_await fetch_github_release(spec, requested_version);
  // A tag "v0.58.1" gives "0.58.1", the form put into the asset's name and the checksums file's
  // name.
  const std::string version = release_version(release.tag_name);
  const std::string asset_name = render_asset_name(spec.asset_name, build_release_platform(), version);
  // The name is rendered from the feed's tag and later names a file in the install folder, so one
  // with path parts in it, such as "1/../../x.tar.gz", has to be refused first.
  require_plain_asset_name(spec.repository, release.tag_name, asset_name);
  const ReleaseAsset asset = release_asset_or_not_found(release, spec.repository, asset_name);
  co_await send_step<kDownloadingChecksum>(progress);
  // Found before the asset is asked for: a release without a usable checksum fails here, with
  // nothing downloaded.
  const std::string expected = co_await expected_checksum(spec, release, asset, version);
  // The redirect callback judges only the next hops, so the first address needs its own check.
  if (!is_trusted_download_url(asset.browser_download_url, spec.allowed_hosts)) {
    throw ManagedBinaryError(UntrustedDownloadUrl{asset.browser_download_url});
  }
  DownloadedAsset downloaded = co_await download_asset(spec, asset, progress);
  co_await send_step<kVerifying>(progress);
  const StagedInstallTarget target = staged_target_of(spec);
  // Both reports hold `progress` by reference. It belongs to the caller and outlives them, since
  // the install they are moved into is awaited right here.
  InstallStepReport on_extracting = [&progress]() -> asio::awaitable<void> {
    co_await send_step<kExtracting>(progress);
  };
  InstallStepReport on_installing = [&progress]() -> asio::awaitable<void> {
    co_await send_step<kInstalling>(progress);
  };
  InstalledTool installed =
      co_await install_verified_download(target, asset.name, downloaded.file->path(), expected, downloaded.sha256,
                                         std::move(on_extracting), std::move(on_installing));
  // Gives up this function's share of the download before the completed frame goes out, not at
  // return.
  downloaded.file.reset();
  const TrivyInstallProgress done = install_frame<kCompleted>(
      ipc::TrivyInstalled{platform::utf8_lossy(installed.binary_path.string()), installed.version});
  // A consumer gone by now makes this throw, yet the tool is already in place and stays installed.
  co_await send_frame(progress, done);
  co_return installed;
}

InstallEvents start_managed_binary_install(const asio::any_io_executor& executor, ManagedBinarySpec spec,
                                           std::optional<std::string> requested_version, bool update_mode,
                                           streaming::CancelReceiver stop) {
  // The task owns the sender and the returned stream the other end, so dropping the stream is what
  // the sender's open() and send() notice.
  auto channel = streaming::make_progress_channel<TrivyInstallProgress, error::CoreApiError>(executor);
  async::spawn_logged(executor,
                      run_install_task(std::move(spec), std::move(requested_version), update_mode,
                                       std::move(channel.sender)),
                      "managed tool install");
  return streaming::run_stream_task(executor, std::move(channel.producer), {}, std::move(stop));
}

}  // namespace tidewharf::core::managed_binary
