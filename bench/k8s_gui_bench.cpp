// The desktop program's Kubernetes views through the command handler,
// against the API stand-in.
// Usage:
//   k8s_gui_bench lists <kubeconfig> <calls>
//     times <calls> k8s_list_pods of every namespace (after 3 unmeasured
//     ones) and as many runs of the core operation with one to_text, and
//     prints "lists <rows> <handler mean ms> <core mean ms>";
//   k8s_gui_bench follow <kubeconfig> <lines>
//     follows the log of pod bench/web through k8s_stream_pod_logs into a
//     channel that counts the entries, and prints "follow <lines> <seconds
//     from the call to the last line>";
//   k8s_gui_bench export <kubeconfig> <file> <runs>
//     exports the 10,000 newest lines of bench/web as text <runs> times and
//     prints "export <mean ms> rss_growth_kb <kB>".

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include "bench/lib/command_calls.hpp"
#include "bench/lib/peak_memory.hpp"
#include "core/k8s/api/client_config.hpp"
#include "core/k8s/api/kubeconfig.hpp"
#include "core/k8s/k8s_ops.hpp"
#include "gui/commands/invoke_handler.hpp"
#include "testing/command_runtime.hpp"

namespace {

using namespace tidewharf;
using Clock = std::chrono::steady_clock;

void connect(testing::CommandRuntime& rt, const std::string& kubeconfig) {
  rt.resolved_text("k8s_connect_cluster", {{"clusterId", "c1"}, {"path", kubeconfig}});
}

int lists(const std::string& kubeconfig, int calls) {
  testing::CommandRuntime rt;
  connect(rt, kubeconfig);
  const nlohmann::json args = {{"clusterId", "c1"}};
  const std::size_t rows = nlohmann::json::parse(rt.resolved_text("k8s_list_pods", args))["items"].size();
  const double handler_ms = bench::mean_ms(calls, [&] { rt.resolved_text("k8s_list_pods", args); }, 2);

  auto config = core::k8s::api::read_kubeconfig({kubeconfig});
  auto make = [](core::k8s::api::ClientConfig c) -> boost::asio::awaitable<std::optional<core::k8s::api::KubeClient>> {
    co_return co_await core::k8s::api::KubeClient::connect(std::move(c));
  };
  core::k8s::api::KubeClient client = *rt.run(make(core::k8s::api::client_config(*config, "standin")));
  auto once = [](core::k8s::api::KubeClient c) -> boost::asio::awaitable<std::size_t> {
    auto listed = co_await core::k8s::list_k8s_pods(std::move(c), std::nullopt);
    co_return json::to_text(listed).size();
  };
  const double core_ms = bench::mean_ms(calls, [&] { rt.run(once(client)); }, 3);
  std::printf("lists %zu %.2f %.2f\n", rows, handler_ms, core_ms);
  return 0;
}

// Counts the entries of the data frames and notes when the wanted last came.
class EntryCountingChannel final : public gui::shell::FrontendChannel {
 public:
  explicit EntryCountingChannel(std::size_t wanted) : wanted_(wanted) {}
  bool send(std::string text) override {
    if (text.find(R"("type":"data")") == std::string::npos) return true;
    for (std::size_t at = text.find("{\"id\":"); at != std::string::npos; at = text.find("{\"id\":", at + 1)) ++seen_;
    if (seen_ >= wanted_ && !finished_.exchange(true)) done.set_value();
    return true;
  }
  std::promise<void> done;

 private:
  std::size_t wanted_;
  std::size_t seen_ = 0;
  std::atomic<bool> finished_{false};
};

class BenchShell final : public gui::commands::InvocationShell {
 public:
  BenchShell(std::shared_ptr<EntryCountingChannel> channel, std::shared_ptr<std::promise<std::string>> answer)
      : channel_(std::move(channel)), answer_(std::move(answer)) {}
  void resolve(std::string text) override { answer_->set_value(std::move(text)); }
  void reject(std::string text) override { answer_->set_value("refused " + text); }
  std::shared_ptr<gui::shell::FrontendChannel> open_channel(const nlohmann::json&) override { return channel_; }

 private:
  std::shared_ptr<EntryCountingChannel> channel_;
  std::shared_ptr<std::promise<std::string>> answer_;
};

int follow(const std::string& kubeconfig, std::size_t lines) {
  testing::CommandRuntime rt;
  connect(rt, kubeconfig);
  auto channel = std::make_shared<EntryCountingChannel>(lines);
  auto done = channel->done.get_future();
  auto answer = std::make_shared<std::promise<std::string>>();
  auto answered = answer->get_future();
  const nlohmann::json args = {{"clusterId", "c1"}, {"namespace", "bench"}, {"podName", "web"},
                               {"option", nlohmann::json::object()}, {"channel", "channel:bench"}};
  const auto start = Clock::now();
  gui::commands::invoke_handler(rt.ctx, gui::commands::Invocation("k8s_stream_pod_logs", args, "main",
                                                                  std::make_unique<BenchShell>(channel, answer)));
  const std::string text = answered.get();
  if (text != "null") {
    std::fprintf(stderr, "k8s_stream_pod_logs: %s\n", text.c_str());
    return 1;
  }
  done.wait();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  rt.resolved_text("stop_stream", {{"scope", "k8s-logs"}, {"id", "c1:bench:web:all:false"}});
  std::printf("follow %zu %.3f\n", lines, seconds);
  return 0;
}

int export_runs(const std::string& kubeconfig, const std::string& file, int runs) {
  testing::CommandRuntime rt;
  connect(rt, kubeconfig);
  const nlohmann::json args = {{"clusterId", "c1"},  {"namespace", "bench"}, {"podName", "web"},
                               {"savePath", file},   {"option", {{"format", "text"}, {"tail", "10000"}}}};
  long before = 0;
  const double ms = bench::mean_ms(
      runs, [&] { rt.resolved_text("k8s_export_pod_logs", args); }, 1, [&] { before = bench::max_rss_kb(); });
  std::printf("export %.2f rss_growth_kb %ld\n", ms, bench::max_rss_kb() - before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "lists" && argc == 4) return lists(argv[2], std::stoi(argv[3]));
  if (mode == "follow" && argc == 4) return follow(argv[2], std::stoul(argv[3]));
  if (mode == "export" && argc == 5) return export_runs(argv[2], argv[3], std::stoi(argv[4]));
  std::fprintf(stderr, "usage: see the top of k8s_gui_bench.cpp\n");
  return 2;
}
