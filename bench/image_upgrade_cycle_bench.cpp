// One image-upgrade run of 200 watches over 20 image references, each
// reference watched under ten host ids that all reach one engine behind a
// Unix socket, against an HTTPS registry stand-in; beside it the same 20
// manifest HEADs and 200 container listings sent one after another by one
// curl process, the same again with the image inspection each check makes to
// read its containers' local digests (200 more requests), and the run's 200
// checks alone (what the run's database steps add). Prints the registry
// requests of a run, the medians and the ratios of the run to both peers.
// Usage: image_upgrade_cycle_bench SOCKET DATA_DIR ROUNDS

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/baseline.hpp"
#include "core/db/worker.hpp"
#include "core/image_upgrade/cycle.hpp"
#include "core/image_upgrade/repository.hpp"
#include "testing/async.hpp"
#include "testing/release_feed.hpp"
#include "testing/test_engine.hpp"

namespace iu = tidewharf::core::image_upgrade;
namespace engine = tidewharf::core::engine;
namespace hr = tidewharf::core::host_resolver;
using tidewharf::testing::engine_request;

namespace {

constexpr int kReferences = 20;
constexpr int kHostIds = 10;

// Every host id reaches the one engine.
class OneEngineHosts final : public iu::ImageUpgradeHostEnv {
 public:
  explicit OneEngineHosts(std::string socket) : socket_(std::move(socket)) {}
  boost::asio::awaitable<hr::HostTarget> load_host_record_for_upgrade(std::string host_id) const override {
    co_return hr::TcpTarget{host_id, host_id, "unused"};
  }
  boost::asio::awaitable<iu::UpgradeEngine> engine_client_for_upgrade(hr::HostTarget) const override {
    co_return iu::UpgradeEngine{engine::EngineClient(engine::EngineEndpoint::unix_socket(socket_)), nullptr};
  }
  boost::asio::awaitable<iu::HostObservation> observe_host_for_upgrade(std::string) const override {
    co_return nullptr;
  }

 private:
  std::string socket_;
};

long long median(std::vector<long long> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long long micros_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SOCKET DATA_DIR ROUNDS\n", argv[0]);
    return 2;
  }
  const std::string socket = argv[1];
  const std::filesystem::path data_dir = argv[2];
  const int rounds = std::atoi(argv[3]);
  const tidewharf::testing::TestEngine eng{socket, "unix://" + socket};
  tidewharf::testing::ReleaseFeed registry;

  std::vector<std::string> refs, containers;
  for (int i = 0; i < kReferences; ++i) {
    const std::string repo = registry.web_host() + "/bench/img-" + std::to_string(i);
    refs.push_back(repo + ":1");
    engine_request(eng, "POST", std::string("/images/") + tidewharf::testing::kTestImage + "/tag?repo=" + repo + "&tag=1");
    const auto created = engine_request(eng, "POST", "/containers/create", nlohmann::json{{"Image", refs.back()}}.dump());
    containers.push_back(nlohmann::json::parse(created.body).value("Id", ""));
    tidewharf::testing::FeedAnswer digest{.status = 200, .content_type = "application/vnd.oci.image.index.v1+json"};
    digest.extra_head = "Docker-Content-Digest: sha256:" + std::string(63, 'a') + std::to_string(i % 10) + "\r\n";
    registry.route("/v2/bench/img-" + std::to_string(i) + "/manifests/1", digest);
  }

  tidewharf::core::db::run_db_migrations(data_dir / "tidewharf.db");
  auto pool = std::make_shared<tidewharf::core::db::DbWorker>(data_dir / "tidewharf.db");
  pool->run_blocking([&](SQLite::Database& db) {
    for (int h = 0; h < kHostIds; ++h) {
      for (const auto& ref : refs) iu::add_subscription(db, h == 0 ? "LOCALHOST" : "bench-host-" + std::to_string(h), ref);
    }
  });
  iu::RegistryClientSettings settings;
  settings.http.ca_file = registry.ca_file().string();
  const iu::ImageUpgradeRunContext context{
      .db = pool,
      .hosts = std::make_shared<OneEngineHosts>(socket),
      .registry = std::make_shared<iu::HttpRegistryDigestSource>(settings),
      .cancel = {},
      .notifier = std::make_shared<tidewharf::core::notifier::NotificationDispatcher>(data_dir, nullptr),
      .check = {},
  };

  std::vector<long long> cycle_us;
  std::size_t manifest_requests = 0, registry_connections = 0;
  for (int i = 0; i <= rounds; ++i) {
    const auto before = registry.requests().size();
    const auto connections_before = registry.connections();
    const auto t0 = std::chrono::steady_clock::now();
    tidewharf::testing::run_async(iu::image_upgrade_run_cycle(context));
    const auto took = micros_since(t0);
    manifest_requests = registry.requests().size() - before;
    registry_connections = registry.connections() - connections_before;
    // The first run warms the connections and the statement cache.
    if (i > 0) cycle_us.push_back(took);
  }

  // The 200 checks alone, one after another, without the run's database
  // steps: what the run adds to the engine's and the registry's time.
  std::vector<long long> checks_us;
  for (int i = 0; i <= rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    tidewharf::testing::run_async([&]() -> boost::asio::awaitable<void> {
      iu::RemoteDigestMemo memo;
      const iu::CheckHost host{"h", engine::EngineClient(engine::EngineEndpoint::unix_socket(socket))};
      for (int h = 0; h < kHostIds; ++h) {
        for (const auto& ref : refs) {
          iu::ImageUpgradeWatch watch;
          watch.host_id = "h";
          watch.image_ref = ref;
          auto check = iu::check_watch(watch, host, *context.registry, std::nullopt, memo);
          co_await std::move(check);
        }
      }
    }());
    if (i > 0) checks_us.push_back(micros_since(t0));
  }

  // The image every watched container runs: what each check inspects.
  const std::string image_id =
      nlohmann::json::parse(engine_request(eng, "GET", std::string("/images/") + tidewharf::testing::kTestImage + "/json").body)
          .value("Id", "");
  // The HEADs, then per watch its listing and, with `inspect`, the
  // inspection of its containers' image.
  const auto curl_config = [&](const std::string& name, bool inspect) {
    const auto config = data_dir / name;
    std::ofstream out(config);
    for (const auto& ref : refs) {
      const auto slash = ref.find('/');
      const auto colon = ref.rfind(':');
      out << "url = \"https://" << ref.substr(0, slash) << "/v2/" << ref.substr(slash + 1, colon - slash - 1)
          << "/manifests/1\"\nhead\ncacert = \"" << registry.ca_file().string() << "\"\noutput = \"/dev/null\"\nnext\n";
    }
    for (int i = 0; i < kReferences * kHostIds; ++i) {
      out << "url = \"http://docker/containers/json?all=true\"\nunix-socket = \"" << socket
          << "\"\noutput = \"/dev/null\"\n";
      if (inspect) {
        out << "next\nurl = \"http://docker/images/" << image_id << "/json\"\nunix-socket = \"" << socket
            << "\"\noutput = \"/dev/null\"\n";
      }
      out << (i + 1 < kReferences * kHostIds ? "next\n" : "");
    }
    return "curl -sf -K " + config.string();
  };
  // The two peers take turns, so the machine's load falls on both alike.
  const std::string curl = curl_config("curl.cfg", false);
  const std::string curl_inspecting = curl_config("curl-inspect.cfg", true);
  std::vector<long long> curl_us, curl_inspecting_us;
  for (int i = 0; i <= rounds; ++i) {
    for (const auto& [command, times] : {std::pair{&curl, &curl_us}, std::pair{&curl_inspecting, &curl_inspecting_us}}) {
      const auto t0 = std::chrono::steady_clock::now();
      if (std::system(command->c_str()) != 0) std::fprintf(stderr, "curl failed\n");
      if (i > 0) times->push_back(micros_since(t0));
    }
  }

  for (const auto& id : containers) engine_request(eng, "DELETE", "/containers/" + id + "?force=true");
  for (const auto& ref : refs) engine_request(eng, "DELETE", "/images/" + ref);

  const long long c = median(cycle_us);
  const long long e = median(curl_us);
  const long long ei = median(curl_inspecting_us);
  std::printf("manifest requests in one run of %d watches over %d references: %zu, over %zu new registry connections\n",
              kReferences * kHostIds, kReferences, manifest_requests, registry_connections);
  std::printf("the same %d HEADs and %d container listings with curl: median %lld us\n", kReferences,
              kReferences * kHostIds, e);
  std::printf("one image-upgrade run: median %lld us (its 200 checks alone: median %lld us)\n", c,
              median(checks_us));
  std::printf("the same with the %d image inspections of the checks: median %lld us\n", kReferences * kHostIds, ei);
  std::printf("ratio: %.2fx (target at most 1.5x); to the peer with the inspections: %.2fx\n",
              static_cast<double>(c) / static_cast<double>(e), static_cast<double>(c) / static_cast<double>(ei));
  return manifest_requests == static_cast<std::size_t>(kReferences) ? 0 : 1;
}
