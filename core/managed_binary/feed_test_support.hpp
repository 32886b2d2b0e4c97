#pragma once

// The managed-tool install against the release-feed stand-in: a scanner
// release published with its archive and checksums file, and a run of the
// install whose frames are collected as JSON.

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/managed_binary/archive_test_support.hpp"
#include "core/managed_binary/checksum.hpp"
#include "core/managed_binary/download_file.hpp"
#include "core/managed_binary/manager.hpp"
#include "core/trivy/binary.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/release_feed.hpp"

namespace tidewharf::core::managed_binary {

inline const std::string kFeedScanner = "#!/bin/sh\necho 'Version: 0.58.1'\n";
inline const std::string kLatestPath = "/repos/aquasecurity/trivy/releases/latest";

// The SHA-256 of `bytes` as 64 lower-case hex digits.
inline std::string feed_sha256(const std::filesystem::path& scratch, const std::string& bytes) {
  AssetDownloadFile file(scratch, "hash");
  file.write(bytes);
  return file.finish();
}

using FrameStop = std::function<bool(const nlohmann::json&)>;

// The data frames of one run, until its end or until `stop` says to drop
// the stream (the frame it saw is kept). Returns once the run's work is done.
inline boost::asio::awaitable<std::vector<nlohmann::json>> collect_install_frames(
    ManagedBinarySpec spec, std::optional<std::string> version, bool update, FrameStop stop) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto signal = streaming::make_cancel_signal(executor);
  auto events = start_managed_binary_install(executor, std::move(spec), std::move(version), update,
                                             std::move(signal.receiver));
  std::vector<nlohmann::json> frames;
  while (auto event = co_await events.next()) {
    if (event->kind() == streaming::StreamEventKind::Data) {
      frames.push_back(json::to_value(event->item()));
      if (stop && stop(frames.back())) {
        signal.sender.fire();
        break;
      }
    }
    if (event->terminal()) break;
  }
  co_return frames;
}

inline std::vector<std::string> frame_types(const std::vector<nlohmann::json>& frames) {
  std::vector<std::string> types;
  for (const auto& f : frames) {
    const std::string type = f["type"];
    if (type != "downloading" || types.empty() || types.back() != "downloading") types.push_back(type);
  }
  return types;
}

// The stand-in with the scanner's latest release published on it; what the
// daemon's tests and the pipeline's share.
struct ScannerRelease {
  testing::ReleaseFeed feed_;
  testing::TempDir scratch_{"tw-scanner-release"};
  std::string asset_name_ = render_asset_name(AssetNameRule(&trivy::trivy_asset_name), build_release_platform(), "0.58.1");
  std::string archive_;
  std::string sha_;

  ScannerRelease() { set_archive(kFeedScanner); }

  // A client of the stand-in: its API base and both listeners allowed.
  ReleaseFeedClient feed_client() const {
    ReleaseFeedClient client{feed_.web_base(), {feed_.web_host(), feed_.asset_host()}, {}};
    client.http.ca_file = feed_.ca_file().string();
    return client;
  }

  void set_archive(const std::string& script) {
    const auto file = scratch_.path() / "scanner.tar.gz";
    write_test_archive(file, ArchiveForm::TarGz, {{"trivy", script}});
    archive_ = testing::read_file(file);
    sha_ = feed_sha256(scratch_.path(), archive_);
  }

  std::string asset_url(const std::string& tag = "v0.58.1") const {
    return feed_.asset_base() + "/dl/" + tag + "/" + asset_name_;
  }

  // The release document of `tag` at `path`, one asset.
  void publish_release(const std::string& path, const std::string& tag, const std::string& url,
                       nlohmann::json digest = nullptr, nlohmann::json body = nullptr) {
    const nlohmann::json doc = {{"tag_name", tag},
                                {"body", body},
                                {"assets", {{{"name", asset_name_}, {"browser_download_url", url}, {"digest", digest}}}}};
    feed_.route(path, {.body = doc.dump()});
  }

  // The latest release with its asset and checksums file beside it.
  void publish_scanner(testing::FeedAnswer::Form form = testing::FeedAnswer::Form::Sized) {
    publish_release(kLatestPath, "v0.58.1", asset_url());
    feed_.route("/dl/v0.58.1/" + asset_name_,
                {.body = archive_, .content_type = "application/octet-stream", .form = form});
    feed_.route("/dl/v0.58.1/trivy_0.58.1_checksums.txt",
                {.body = sha_ + "  " + asset_name_ + "\n", .content_type = "text/plain"});
  }
};

// Public: the cases of a table change the published release through it.
class FeedInstallTest : public ::testing::Test, public ScannerRelease {
 public:
  testing::TempDir root_;
  std::shared_ptr<ReleaseFeedClient> client_ = std::make_shared<ReleaseFeedClient>(feed_client());
  ManagedBinarySpec spec_ = trivy::trivy_binary_spec({root_.path(), client_});
  std::filesystem::path dir_ = root_.path() / "trivy";

  std::vector<nlohmann::json> run(std::optional<std::string> version = std::nullopt, bool update = false,
                                  FrameStop stop = {}) {
    return testing::run_async(collect_install_frames(spec_, std::move(version), update, std::move(stop)));
  }

  std::set<std::string> folder_names() const {
    std::set<std::string> names;
    if (!std::filesystem::exists(dir_)) return names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }
};

}  // namespace tidewharf::core::managed_binary
