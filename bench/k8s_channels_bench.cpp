// The desktop program's pod forward and pod terminal on the Kubernetes API
// stand-in, for bench/k8s_channels.sh. Connects the cluster "c1" from the
// kubeconfig, then:
//   k8s_channels_bench forward <kubeconfig>
//     starts a pod forward of default/web port 8080 on a port the system
//     picks, prints that port and keeps it until standard input ends;
//   k8s_channels_bench terminal <kubeconfig> <command line> <runs>
//     opens <runs> pod terminals (shell "sh") on default/web, each time
//     sends the command line as input and counts the output bytes on a
//     channel that keeps nothing, until the session's closing banner;
//     prints "terminal <bytes of the last run> <seconds of each run>...".

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/k8s/api/ws_channel.hpp"
#include "gui/commands/invoke_handler.hpp"
#include "gui/state/state_services.hpp"
#include "gui/commands/k8s/terminal.hpp"
#include "gui/commands/container/terminal_output.hpp"
#include "gui/services/dns_test_support.hpp"
#include "testing/command_runtime.hpp"

namespace {

using namespace tidewharf;
using Clock = std::chrono::steady_clock;

// The commas of `text`, eight characters at a time. The count runs over
// every character of the output's messages, up to four for each byte, and
// one character at a time it cost as much as writing the messages: the
// channel's own cost would have been counted as the terminal's.
std::size_t count_commas(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::size_t commas = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    const std::uint64_t x = word ^ (kOnes * ',');
    // A byte's high bit ends up set unless the byte was a comma.
    const std::uint64_t not_comma = ((x & ~kHighs) + ~kHighs) | x;
    commas += static_cast<std::size_t>(std::popcount(~not_comma & kHighs));
  }
  for (; i < text.size(); ++i) commas += text[i] == ',' ? 1 : 0;
  return commas;
}

// Counts the bytes of the {"data":[…]} messages it is sent (the commas of
// the array), and wakes its waiter at the closing banner.
class CountingChannel : public gui::shell::FrontendChannel {
 public:
  explicit CountingChannel(std::string banner) : banner_(std::move(banner)) {}
  bool send(std::string json_text) override {
    std::lock_guard lock(mutex_);
    if (json_text == banner_) {
      ended_ = true;
      changed_.notify_all();
      return true;
    }
    // {"data":[1,2,3]}: one more byte than commas, none for "[]".
    const std::size_t commas = count_commas(json_text);
    bytes_ += json_text.size() > 11 ? commas + 1 : 0;
    return true;
  }
  std::size_t wait_for_end() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::minutes(5), [&] { return ended_; });
    return ended_ ? bytes_ : 0;
  }

 private:
  std::string banner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t bytes_ = 0;
  bool ended_ = false;
};

class CountingShell : public gui::commands::InvocationShell {
 public:
  CountingShell(std::shared_ptr<std::promise<tidewharf::testing::CommandAnswer>> answer, std::shared_ptr<CountingChannel> channel)
      : answer_(std::move(answer)), channel_(std::move(channel)) {}
  void resolve(std::string json_text) override { answer_->set_value({true, std::move(json_text)}); }
  void reject(std::string json_error) override { answer_->set_value({false, std::move(json_error)}); }
  std::shared_ptr<gui::shell::FrontendChannel> open_channel(const nlohmann::json&) override { return channel_; }

 private:
  std::shared_ptr<std::promise<tidewharf::testing::CommandAnswer>> answer_;
  std::shared_ptr<CountingChannel> channel_;
};

std::string open_counted_terminal(tidewharf::testing::CommandRuntime& handler, std::shared_ptr<CountingChannel> channel) {
  auto answer = std::make_shared<std::promise<tidewharf::testing::CommandAnswer>>();
  auto result = answer->get_future();
  const nlohmann::json args = {{"clusterId", "c1"}, {"namespace", "default"}, {"podName", "web"},
                               {"container", "main"}, {"shell", "sh"},      {"channel", "counting"}};
  gui::commands::Invocation invocation("k8s_open_terminal", args, "main",
                                       std::make_unique<CountingShell>(answer, std::move(channel)));
  gui::commands::invoke_handler(handler.ctx, std::move(invocation));
  const auto got = result.get();
  if (!got.resolved) throw std::runtime_error("k8s_open_terminal refused: " + got.text);
  return nlohmann::json::parse(got.text).get<std::string>();
}

int terminal(tidewharf::testing::CommandRuntime& handler, const std::string& line, int runs) {
  gui::commands::k8s::PodTerminalEnd ended{gui::commands::k8s::PodTerminalEnd::Kind::Ended, true, {}};
  const std::string banner = gui::commands::k8s_terminal_output_message(
      *gui::commands::k8s::terminal_error_banner(ended, "default", "web", "main", "sh"));
  std::vector<double> seconds;
  std::size_t bytes = 0;
  for (int i = 0; i < runs; ++i) {
    auto channel = std::make_shared<CountingChannel>(banner);
    const auto start = Clock::now();
    const std::string session = open_counted_terminal(handler, channel);
    const std::string input = line + "\n";
    nlohmann::json event = {{"event", {{"event", "input"}, {"data", {{"sessionId", session}, {"data", nlohmann::json::array()}}}}}};
    for (unsigned char c : input) event["event"]["data"]["data"].push_back(c);
    handler.resolved_text("k8s_handle_terminal_event", event);
    bytes = channel->wait_for_end();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (bytes == 0) {
      std::fprintf(stderr, "the terminal did not end\n");
      return 1;
    }
  }
  std::printf("terminal %zu", bytes);
  for (double s : seconds) std::printf(" %.4f", s);
  std::printf("\n");
  return 0;
}

int forward(tidewharf::testing::CommandRuntime& handler) {
  const auto info = nlohmann::json::parse(handler.resolved_text(
      "k8s_start_port_forward",
      {{"clusterId", "c1"}, {"namespace", "default"}, {"podName", "web"}, {"localPort", 0}, {"remotePort", 8080}}));
  std::printf("%d\n", info.at("localPort").get<int>());
  std::fflush(stdout);
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  handler.resolved_text("k8s_stop_port_forward", {{"id", info.at("id")}});
  return 0;
}

// Experiment: the session alone, read to its end.
int pull(tidewharf::testing::CommandRuntime& handler) {
  auto read_all = [](gui::state::AppState state) -> boost::asio::awaitable<std::size_t> {
    auto client = co_await gui::state::k8s_client_for_cluster(state, "c1");
    auto stream = co_await core::k8s::api::PortForwardStream::open(client, "default", "web", 8080);
    std::vector<char> buffer(65536);
    std::size_t total = 0;
    while (std::size_t n = co_await stream.read_some(boost::asio::buffer(buffer))) total += n;
    co_await stream.close();
    co_return total;
  };
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    const std::size_t total = handler.run(read_all(handler.ctx.state));
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("pull %zu bytes %.3f s %.0f MiB/s\n", total, s, total / s / 1048576);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode != "forward" && mode != "pull" && !(mode == "terminal" && argc == 5)) {
    std::fprintf(stderr,
                 "usage: k8s_channels_bench forward <kubeconfig> | terminal <kubeconfig> <command line> <runs>\n");
    return 2;
  }
  // As many runtime threads as the desktop program has, unless
  // TIDEWHARF_BENCH_THREADS says otherwise.
  const char* threads = std::getenv("TIDEWHARF_BENCH_THREADS");
  tidewharf::testing::CommandRuntime handler(threads ? static_cast<unsigned>(std::stoul(threads))
                                                     : std::max(2u, std::thread::hardware_concurrency()));
  // The forward's DNS name goes to a responder on a port of its own.
  handler.resolved_text("k8s_dns_set_config",
                        {{"suffix", "k8s.local"}, {"port", gui::services::test_support::unused_udp_port()}});
  handler.resolved_text("k8s_connect_cluster", {{"clusterId", "c1"}, {"path", argv[2]}});
  if (mode == "forward") return forward(handler);
  if (mode == "pull") return pull(handler);
  return terminal(handler, argv[3], std::stoi(argv[4]));
}
