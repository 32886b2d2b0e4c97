// The desktop program's image export and container listing through the
// command handler, as the shell calls them.
// Usage:
//   gui_images_bench export <engine socket> <image> <file> <runs>
//     exports the image to the file <runs> times through export_image and
//     prints "export <bytes> <mean seconds> rss_growth_kb <kB>", the growth
//     of the process's peak resident memory from before the first export;
//   gui_images_bench list <engine socket> <calls>
//     times <calls> list_container calls (every container) after 20
//     unmeasured ones and prints "list <mean us> <median us>".

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "gui/commands/invoke_handler.hpp"
#include "gui/state/app_state.hpp"
#include "testing/recording_app_handle.hpp"

namespace {

namespace asio = boost::asio;
using namespace tidewharf;
using Clock = std::chrono::steady_clock;

struct Answer {
  bool resolved = false;
  std::string text;
};

// The shell's side of one call: its answer, handed to the waiting thread.
class PromisedShell final : public gui::commands::InvocationShell {
 public:
  explicit PromisedShell(std::promise<Answer>& answer) : answer_(answer) {}
  void resolve(std::string json_text) override { answer_.set_value({true, std::move(json_text)}); }
  void reject(std::string json_error) override { answer_.set_value({false, std::move(json_error)}); }
  std::shared_ptr<gui::shell::FrontendChannel> open_channel(const nlohmann::json&) override {
    throw std::invalid_argument("no channels in this benchmark");
  }

 private:
  std::promise<Answer>& answer_;
};

long max_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The handler on a runtime thread, its state pointed at the engine.
class Handler {
 public:
  explicit Handler(const std::string& socket) {
    asio::co_spawn(io_,
                   gui::state::set_current_connection(
                       ctx_.state, core::host_resolver::DockerClient::local("LOCALHOST", socket), "LOCALHOST"),
                   asio::use_future)
        .get();
  }
  ~Handler() {
    work_.reset();
    thread_.join();
  }

  // One call through the handler; throws on a refusal.
  std::string call(const std::string& name, nlohmann::json args) {
    std::promise<Answer> answer;
    auto result = answer.get_future();
    if (!gui::commands::invoke_handler(
            ctx_, gui::commands::Invocation(name, std::move(args), "main", std::make_unique<PromisedShell>(answer)))) {
      throw std::runtime_error("unknown command " + name);
    }
    Answer got = result.get();
    if (!got.resolved) throw std::runtime_error(name + " refused: " + got.text);
    return got.text;
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::thread thread_{[this] { io_.run(); }};

 public:
  gui::commands::CommandContext ctx_{io_.get_executor(), gui::state::new_app_state(),
                                     std::make_shared<testing::RecordingAppHandle>(std::nullopt, std::nullopt)};
};

int export_runs(const std::string& socket, const std::string& image, const std::string& file, int runs) {
  Handler handler(socket);
  const nlohmann::json args = {{"image", image}, {"options", {{"save_path", file}}}};
  const long before = max_rss_kb();
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) handler.call("export_image", args);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / runs;
  std::printf("export %ju %.3f rss_growth_kb %ld\n", static_cast<std::uintmax_t>(std::filesystem::file_size(file)),
              seconds, max_rss_kb() - before);
  return 0;
}

int list_calls(const std::string& socket, int calls) {
  Handler handler(socket);
  const nlohmann::json args = {{"options", {{"all", true}}}};
  for (int i = 0; i < 20; ++i) handler.call("list_container", args);
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    handler.call("list_container", args);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  double total = 0;
  for (double v : us) total += v;
  std::sort(us.begin(), us.end());
  const std::size_t m = us.size();
  const double median = m % 2 ? us[m / 2] : (us[m / 2 - 1] + us[m / 2]) / 2;
  std::printf("list %.0f %.0f\n", total / static_cast<double>(m), median);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "export" && argc == 6) return export_runs(argv[2], argv[3], argv[4], std::stoi(argv[5]));
    if (mode == "list" && argc == 4) return list_calls(argv[2], std::stoi(argv[3]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gui_images_bench: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: see the top of gui_images_bench.cpp\n");
  return 2;
}
