// The desktop program's kubeconfig listing and k3d install through the
// command handler, as the shell calls them.
// Usage:
//   gui_k8s_bench contexts <kubeconfig> <calls>
//     times <calls> k8s_list_kubeconfig_contexts of the file after 3
//     unmeasured ones and prints "contexts <count> <mean ms>";
//   gui_k8s_bench install <MiB> <runs> <work folder>
//     publishes a k3d release file of that size on the release-feed
//     stand-in, installs it <runs> times through k8s_install_k3d and
//     downloads it as often with `curl -o` + `sha256sum`, and prints
//     "install <mean s> curl <mean s> downloaded <mean s>" (the last: until
//     the download had passed its digest check).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/managed_binary/download_file.hpp"
#include "testing/command_runtime.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/release_feed.hpp"

namespace {

using namespace tidewharf;
using Clock = std::chrono::steady_clock;

int list_contexts(const std::string& kubeconfig, int calls) {
  testing::CommandRuntime handler;
  const nlohmann::json args = {{"path", kubeconfig}};
  std::size_t count = 0;
  for (int i = 0; i < 3; ++i) count = nlohmann::json::parse(handler.resolved_text("k8s_list_kubeconfig_contexts", args)).size();
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) handler.resolved_text("k8s_list_kubeconfig_contexts", args);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / calls;
  std::printf("contexts %zu %.2f\n", count, ms);
  return 0;
}

int install(int mib, int runs, const std::filesystem::path& work) {
  // A k3d that answers its version run before the noise that makes it large.
  std::string binary = "#!/bin/sh\necho 'k3d version v5.7.4'\nexit 0\n#";
  std::mt19937_64 random(11);
  const std::size_t size = static_cast<std::size_t>(mib) * 1024 * 1024;
  while (binary.size() < size) {
    const auto word = random();
    binary.append(reinterpret_cast<const char*>(&word), sizeof word);
  }
  std::string sha;
  {
    core::managed_binary::AssetDownloadFile hash(work, "hash");
    hash.write(binary);
    sha = hash.finish();
  }
  testing::ReleaseFeed feed;
  const std::string url = feed.asset_base() + "/dl/k3d-linux-amd64";
  const nlohmann::json release = {
      {"tag_name", "v5.7.4"},
      {"assets",
       {{{"name", "k3d-linux-amd64"}, {"browser_download_url", url}},
        {{"name", "k3d-linux-arm64"}, {"browser_download_url", feed.asset_base() + "/dl/k3d-linux-arm64"}},
        {{"name", "sha256sum.txt"}, {"browser_download_url", feed.asset_base() + "/dl/sha256sum.txt"}}}}};
  feed.route("/repos/k3d-io/k3d/releases/latest", {.body = release.dump()});
  for (const char* arch : {"amd64", "arm64"}) {
    feed.route(std::string("/dl/k3d-linux-") + arch, {.body = binary, .content_type = "application/octet-stream"});
  }
  feed.route("/dl/sha256sum.txt", {.body = sha + "  k3d-linux-amd64\n" + sha + "  k3d-linux-arm64\n"});
  ::setenv("TIDEWHARF_RELEASE_API_BASE", feed.web_base().c_str(), 1);
  ::setenv("TIDEWHARF_RELEASE_DOWNLOAD_HOSTS", feed.asset_host().c_str(), 1);
  ::setenv("SSL_CERT_FILE", feed.ca_file().c_str(), 1);

  testing::CommandRuntime handler;
  handler.ctx.app = std::make_shared<testing::RecordingAppHandle>(work / "data", std::nullopt);
  double ours = 0, downloaded = 0;
  for (int i = 0; i < runs; ++i) {
    const std::string handle = "channel:" + std::to_string(i);
    const auto start = Clock::now();
    handler.resolved_text("k8s_install_k3d", {{"channel", handle}});
    auto channel = handler.channel(handle);
    // Polled, not waited on: a waiter that scanned every frame at each new
    // one would cost more than the install.
    bool installing = false, ended = false;
    std::string last;
    while (!ended && Clock::now() - start < std::chrono::minutes(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto messages = channel->messages();
      if (messages.empty()) continue;
      if (!installing && messages.back().find("\"downloading\"") == std::string::npos) {
        installing = true;
        downloaded += std::chrono::duration<double>(Clock::now() - start).count();
      }
      last = messages.back();
      ended = last.find("\"type\":\"end\"") != std::string::npos || last.find("\"type\":\"error\"") != std::string::npos;
    }
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    if (!ended || last.find("\"type\":\"end\"") == std::string::npos) {
      std::fprintf(stderr, "install failed: %s\n", last.c_str());
      return 1;
    }
  }
  const std::string curl = "curl -sf --cacert '" + feed.ca_file().string() + "' -o '" + (work / "curl.out").string() +
                           "' '" + url + "' && sha256sum '" + (work / "curl.out").string() + "' >/dev/null";
  double theirs = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (std::system(curl.c_str()) != 0) return 1;
    theirs += std::chrono::duration<double>(Clock::now() - start).count();
  }
  std::printf("install %.3f curl %.3f downloaded %.3f\n", ours / runs, theirs / runs, downloaded / runs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "contexts" && argc == 4) return list_contexts(argv[2], std::stoi(argv[3]));
  if (mode == "install" && argc == 5) return install(std::stoi(argv[2]), std::stoi(argv[3]), argv[4]);
  std::fprintf(stderr, "usage: gui_k8s_bench contexts <kubeconfig> <calls> | install <MiB> <runs> <work>\n");
  return 2;
}
