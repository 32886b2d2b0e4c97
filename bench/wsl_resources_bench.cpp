// The managed engine's resource figures through the daemon beside the same
// probe in process (target: at most 1.1x), and the wall time of a
// daemon.json apply with its engine restart, both on the test distro.
// Needs root.
//   wsl_resources_bench            (tidewharf-daemon beside it)

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/rpc/daemon_client.hpp"
#include "core/wsl/commands.hpp"
#include "core/wsl/resources.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/scripted_wsl_tools.hpp"
#include "testing/test_distro.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tidewharf;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A daemon process on its own data folder whose engine tools are `tools`.
class BenchDaemon {
 public:
  BenchDaemon(const fs::path& program, const fs::path& tools) {
    std::vector<std::string> env_storage;
    for (char** e = environ; *e != nullptr; ++e) env_storage.emplace_back(*e);
    env_storage.push_back("TIDEWHARF_APP_DATA_DIR=" + data_.path().string());
    env_storage.push_back("TIDEWHARF_WSL_TOOLS_DIR=" + tools.string());
    env_storage.push_back("TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS=3600000");
    std::vector<char*> envp;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = program.string();
    char* argv[] = {exe.data(), nullptr};
    if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) throw std::runtime_error("spawn");
    const auto discovery = data_ / "daemon-ipc.json";
    for (int i = 0; i < 400; ++i) {
      if (fs::exists(discovery) && fs::file_size(discovery) > 0) {
        const auto record = Json::parse(testing::read_file(discovery));
        client_.emplace(core::rpc::DaemonEndpoint{record.at("port").get<std::uint16_t>(),
                                                  record.at("token").get<std::string>(),
                                                  record.at("pid").get<std::uint32_t>()});
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw std::runtime_error("the daemon published no discovery record");
  }
  ~BenchDaemon() {
    ::kill(pid_, SIGINT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  boost::asio::awaitable<std::string> call(std::string rpc, Json params, bool confirm) {
    // Built before the await: GCC mishandles braced lists inside coroutines.
    const Json body = call_body(std::move(params), confirm);
    std::string text = co_await core::rpc::call_daemon_rpc_text(*client_, rpc, body);
    co_return text;
  }
  static Json call_body(Json params, bool confirm) { return Json{{"params", std::move(params)}, {"confirm", confirm}}; }

 private:
  testing::TempDir data_{"tw-wslbench"};
  pid_t pid_ = -1;
  std::optional<core::rpc::DaemonClient> client_;
};

int run_bench(const fs::path& daemon_program) {
  std::string why;
  auto distro = testing::TestDistro::start(&why);
  if (!distro) {
    std::printf("wsl resources: skipped (%s)\n", why.c_str());
    return 0;
  }
  testing::ScriptedWslTools tools;
  distro->serve_through(tools);
  testing::TempDir data;
  const core::wsl::WslRuntime runtime({data.path(), "", {}},
                                      std::make_shared<core::wsl::SystemWslCommandRunner>(tools.dir()));
  BenchDaemon daemon(daemon_program, tools.dir());

  testing::run_async([&]() -> boost::asio::awaitable<void> {
    // In pairs, one probe in process and one through the daemon, so that
    // both meet the distro's load alike; medians of each side.
    constexpr int kPairs = 40;
    (void)co_await core::wsl::probe_wsl_resource_usage(runtime);
    (void)co_await daemon.call("wsl_resources", Json::object(), false);
    for (int round = 0; round < 3; ++round) {
      std::vector<double> in_process, through_daemon;
      for (int i = 0; i < kPairs; ++i) {
        auto start = Clock::now();
        (void)co_await core::wsl::probe_wsl_resource_usage(runtime);
        in_process.push_back(ms_since(start));
        start = Clock::now();
        (void)co_await daemon.call("wsl_resources", Json::object(), false);
        through_daemon.push_back(ms_since(start));
      }
      const double ours = median_of(through_daemon);
      const double base = median_of(in_process);
      std::printf("wsl_resources: median %.1f ms through the daemon beside %.1f ms in process: %.2fx (target <= 1.1x)\n",
                  ours, base, ours / base);
      std::fflush(stdout);
    }

    // The apply writes, verifies and restarts the daemon's engine.
    (void)co_await daemon.call("wsl_start", Json::object(), false);
    for (int round = 0; round < 3; ++round) {
      const std::string config = round % 2 == 0 ? "{\"debug\":true}" : "{\"debug\":false}";
      const auto start = Clock::now();
      Json params = Json::object();
      params["config"] = config;
      const auto reply = Json::parse(co_await daemon.call("wsl_apply_daemon_config", std::move(params), true));
      std::printf("wsl_apply_daemon_config: %.0f ms wall time, outcome %s\n", ms_since(start),
                  reply.at("outcome").get<std::string>().c_str());
      std::fflush(stdout);
    }
    (void)co_await daemon.call("wsl_stop", Json::object(), false);
  }());
  return 0;
}

}  // namespace

int main(int, char** argv) {
  // Caught here so that the distro and the daemon are ended on the way out.
  try {
    return run_bench(fs::path(argv[0]).parent_path() / "tidewharf-daemon");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wsl resources: %s\n", e.what());
    return 1;
  }
}
