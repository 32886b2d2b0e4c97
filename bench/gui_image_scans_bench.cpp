// The desktop program's image scan and check-now through the command
// handler, as the shell calls them.
// Usage:
//   gui_image_scans_bench scan <data dir> <runs>
//     scans through scan_image with the data folder's scanner <runs> times,
//     each to a channel of its own, and prints
//     "scan <mean ms> frames <per scan> rss_growth_kb <kB>";
//   gui_image_scans_bench check <engine socket> <data dir> <containers> <calls>
//     pushes an image to a docker-registry on loopback, makes <containers>
//     containers of it and a watch of it in the data folder, then times
//     <calls> check_image_upgrade_now calls beside curl making the same
//     HEAD and container listing, and prints
//     "check <mean us> <median us> curl <mean us> <median us>".

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/lib/command_calls.hpp"
#include "bench/lib/peak_memory.hpp"
#include "core/db/baseline.hpp"
#include "testing/command_runtime.hpp"
#include "testing/engine_images.hpp"
#include "testing/local_registry.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace {

using namespace tidewharf;
namespace tt = ::tidewharf::testing;
using Clock = std::chrono::steady_clock;

int scan_runs(const std::string& data_dir, int runs) {
  tt::CommandRuntime handler;
  handler.ctx.app = std::make_shared<tt::RecordingAppHandle>(data_dir, std::nullopt);
  const long before = bench::max_rss_kb();
  std::size_t frames = 0;
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) {
    const std::string handle = "channel:scan" + std::to_string(i);
    handler.resolved_text("scan_image", {{"image", "bench:latest"}, {"channel", handle}});
    const auto channel = handler.channel(handle);
    // Counted as the channel stands: a copy of its messages would time a
    // second copy of the result frame that no front-end makes.
    const bool ended = channel->wait_until_all(
        [&frames](const std::vector<std::string>& m) {
          if (m.empty() || m.back().size() > 4096) return false;
          const auto type = nlohmann::json::parse(m.back()).value("type", "");
          frames = m.size();
          return type == "end" || type == "error";
        },
        std::chrono::minutes(5));
    if (!ended) throw std::runtime_error("the scan did not end");
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs;
  std::printf("scan %.0f frames %zu rss_growth_kb %ld\n", ms, frames, bench::max_rss_kb() - before);
  return 0;
}

int check_calls(const std::string& socket, const std::string& data_dir, int containers, int calls) {
  const tt::TestEngine engine{socket, "unix://" + socket};
  tt::TempDir registry_dir("tw-bench-scan-registry");
  // Over TLS, as the check always asks a registry named by host: a plain
  // HTTP registry would time only the check's failing handshake.
  tt::LocalRegistry registry(registry_dir, {.tls = true});
  if (!registry.ready()) throw std::runtime_error("docker-registry did not start");
  const tt::ScopedEnv trust("SSL_CERT_FILE", registry.ca_file());
  const std::string pid = std::to_string(::getpid());
  const std::string repo = registry.host() + "/bench/app-" + pid;
  const std::string ref = repo + ":1";
  const std::string base = tt::create_container(engine, "bench-iu-base-" + pid, tt::kTestImage);
  tt::commit_image(engine, base, repo);
  tt::push_image(engine, repo, "1");
  std::vector<std::string> made{base};
  for (int i = 0; i < containers; ++i) {
    made.push_back(tt::create_container(engine, "bench-iu-" + pid + "-" + std::to_string(i), ref));
  }
  core::db::run_db_migrations(std::filesystem::path(data_dir) / "tidewharf.db");
  tt::write_local_engine_settings(data_dir, socket);

  tt::CommandRuntime handler;
  handler.ctx.app = std::make_shared<tt::RecordingAppHandle>(data_dir, std::nullopt);
  const auto watch = nlohmann::json::parse(
      handler.resolved_text("add_image_upgrade_watch", {{"hostId", "LOCALHOST"}, {"imageRef", ref}}));
  const auto first = nlohmann::json::parse(handler.resolved_text("check_image_upgrade_now", {{"id", watch["id"]}}));
  if (first.value("status", "") != "up_to_date") throw std::runtime_error("the check answered " + first.dump());
  const auto [ours_mean, ours_median] =
      bench::time_command_calls(handler, "check_image_upgrade_now", {{"id", watch["id"]}}, calls, 5);

  // The same two requests with curl: the registry's HEAD and the engine's
  // listing of every container, which the check reads for the reference's.
  const std::string config = data_dir + "/curl.cfg";
  std::ofstream(config) << "url = \"https://" << registry.host() << "/v2/bench/app-" << pid << "/manifests/1\"\n"
                        << "cacert = \"" << registry.ca_file() << "\"\n"
                        << "head\nheader = \"Accept: application/vnd.docker.distribution.manifest.v2+json\"\n"
                        << "output = \"/dev/null\"\nnext\n"
                        << "unix-socket = \"" << socket << "\"\n"
                        << "url = \"http://docker/containers/json?all=true\"\n"
                        << "output = \"/dev/null\"\n";
  const std::string command = "curl -sf -K '" + config + "'";
  std::vector<double> curl_us;
  for (int i = 0; i < calls + 5; ++i) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) throw std::runtime_error("curl failed");
    if (i >= 5) curl_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  const auto [curl_mean, curl_median] = bench::mean_median(std::move(curl_us));
  std::printf("check %.0f %.0f curl %.0f %.0f\n", ours_mean, ours_median, curl_mean, curl_median);
  for (const auto& id : made) tt::engine_request(engine, "DELETE", "/containers/" + id + "?force=true");
  tt::engine_request(engine, "DELETE", "/images/" + ref + "?force=true");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "scan" && argc == 4) return scan_runs(argv[2], std::stoi(argv[3]));
    if (mode == "check" && argc == 6) return check_calls(argv[2], argv[3], std::stoi(argv[4]), std::stoi(argv[5]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gui_image_scans_bench: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: see the top of gui_image_scans_bench.cpp\n");
  return 2;
}
