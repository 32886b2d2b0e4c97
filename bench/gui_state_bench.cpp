// The desktop program's state against an engine: a container terminal's
// output through open_terminal to a channel that only counts the bytes, and
// the cached engine hand-out beside one direct "/version" request.
// Usage: gui_state_bench <engine socket> <container> <file in it> <hand-outs>
// Prints "terminal <bytes> <seconds>" and "handout <mean us> direct <mean us>".

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "gui/commands/container/terminal.hpp"
#include "gui/state/engine_handles.hpp"

namespace {

namespace asio = boost::asio;
using namespace tidewharf;
using Clock = std::chrono::steady_clock;

// Counts the bytes of the "data" messages (one more than the commas in the
// array) and reports the first end or error.
class CountingChannel final : public gui::shell::FrontendChannel {
 public:
  bool send(std::string text) override {
    if (text.starts_with(R"({"event":"data")")) {
      const auto open = text.find('[');
      if (text[open + 1] != ']') {
        std::size_t n = 1;
        for (std::size_t i = open + 1; i < text.size(); ++i) n += text[i] == ',';
        bytes += n;
      }
      return true;
    }
    if (!ended.exchange(true)) done.set_value();
    return true;
  }
  std::atomic<std::size_t> bytes{0};
  std::atomic<bool> ended{false};
  std::promise<void> done;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <socket> <container> <file> <hand-outs>\n", argv[0]);
    return 2;
  }
  const std::string socket = argv[1], container = argv[2], file = argv[3];
  const int handouts = std::stoi(argv[4]);
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread runtime([&] { io.run(); });
  auto run = [&](auto task) { return asio::co_spawn(io, std::move(task), asio::use_future).get(); };

  gui::state::AppState state = gui::state::new_app_state();
  const auto client = core::host_resolver::DockerClient::local("LOCALHOST", socket);
  run(gui::state::set_current_connection(state, client, "LOCALHOST"));

  auto channel = std::make_shared<CountingChannel>();
  auto finished = channel->done.get_future();
  const nlohmann::json generation =
      run(gui::commands::open_terminal(state, {{"containerId", container}, {"shell", "sh"}}, channel));
  nlohmann::json typed = nlohmann::json::array();
  for (unsigned char c : "stty raw -echo; cat " + file + "; exit\n") typed.push_back(c);
  const auto start = Clock::now();
  run(gui::commands::handle_terminal_event(
      state, {{"event", {{"event", "input"}, {"data", {{"id", container}, {"data", typed}}}}}}));
  finished.wait();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("terminal %zu %.3f\n", channel->bytes.load(), seconds);
  run(gui::commands::handle_terminal_event(
      state, {{"event", {"close", {{"id", container}, {"generation", generation}}}}}));

  const auto mean_us = [&](auto once) {
    for (int i = 0; i < 20; ++i) run(once());
    const auto t0 = Clock::now();
    for (int i = 0; i < handouts; ++i) run(once());
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / handouts;
  };
  const double handout = mean_us([&]() -> asio::awaitable<void> { co_await gui::state::docker_for_client(state, client); });
  core::engine::EngineClient direct = core::engine_cache::new_engine_client(client);
  const double version = mean_us([&]() -> asio::awaitable<void> { co_await direct.get_json("/version"); });
  std::printf("handout %.1f direct %.1f\n", handout, version);

  work.reset();
  io.stop();
  runtime.join();
  return 0;
}
