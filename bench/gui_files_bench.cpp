// The desktop program's container file commands against an engine, called
// through the command handler as the front-end calls them.
// Usage:
//   gui_files_bench download <engine socket> <container> <path> <dest> <runs>
//     downloads the folder <runs> times (a fresh <dest> each time) and
//     prints "download <mean ms>";
//   gui_files_bench list <engine socket> <container> <path> <entries> <runs>
//     lists the folder's first <entries> entries <runs> times and prints
//     "list <mean ms> <entries listed>".

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "gui/commands/invoke_handler.hpp"
#include "gui/state/app_state.hpp"

namespace {

namespace asio = boost::asio;
using namespace tidewharf;
using Clock = std::chrono::steady_clock;

// The shell's side of one call: its answer, once.
class AnswerShell final : public gui::commands::InvocationShell {
 public:
  explicit AnswerShell(std::shared_ptr<std::promise<std::pair<bool, std::string>>> answer)
      : answer_(std::move(answer)) {}
  void resolve(std::string text) override { answer_->set_value({true, std::move(text)}); }
  void reject(std::string text) override { answer_->set_value({false, std::move(text)}); }
  std::shared_ptr<gui::shell::FrontendChannel> open_channel(const nlohmann::json&) override {
    throw std::invalid_argument("no channels here");
  }

 private:
  std::shared_ptr<std::promise<std::pair<bool, std::string>>> answer_;
};

class Runtime {
 public:
  explicit Runtime(const std::string& socket) {
    asio::co_spawn(io_,
                   gui::state::set_current_connection(
                       ctx_.state, core::host_resolver::DockerClient::local("LOCALHOST", socket), "LOCALHOST"),
                   asio::use_future)
        .get();
  }
  ~Runtime() {
    work_.reset();
    thread_.join();
  }

  // The command's answer text; a refusal ends the benchmark.
  std::string call(const std::string& name, nlohmann::json args) {
    auto answer = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto result = answer->get_future();
    gui::commands::Invocation invocation(name, std::move(args), "main", std::make_unique<AnswerShell>(answer));
    if (!gui::commands::invoke_handler(ctx_, std::move(invocation))) throw std::runtime_error("unknown command " + name);
    auto [resolved, text] = result.get();
    if (!resolved) throw std::runtime_error(name + " refused: " + text);
    return text;
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::thread thread_{[this] { io_.run(); }};

 public:
  gui::commands::CommandContext ctx_{io_.get_executor(), gui::state::new_app_state(), nullptr};
};

template <class F>
double mean_ms(int runs, F once) {
  once();  // warm-up
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) once();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs;
}

int download(const std::string& socket, const std::string& container, const std::string& path,
             const std::string& dest, int runs) {
  Runtime rt(socket);
  const double ms = mean_ms(runs, [&] {
    std::filesystem::remove_all(dest);
    rt.call("download_folder_from_container", {{"containerId", container}, {"path", path}, {"destPath", dest}});
  });
  std::printf("download %.2f\n", ms);
  return 0;
}

int list(const std::string& socket, const std::string& container, const std::string& path, std::uint64_t entries,
         int runs) {
  Runtime rt(socket);
  std::size_t listed = 0;
  const double ms = mean_ms(runs, [&] {
    const auto page = nlohmann::json::parse(rt.call(
        "list_container_files", {{"containerId", container}, {"path", path}, {"offset", 0}, {"limit", entries}}));
    listed = page.at("files").size();
  });
  std::printf("list %.2f %zu\n", ms, listed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "download" && argc == 7) return download(argv[2], argv[3], argv[4], argv[5], std::stoi(argv[6]));
    if (mode == "list" && argc == 7) return list(argv[2], argv[3], argv[4], std::stoull(argv[5]), std::stoi(argv[6]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gui_files_bench: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: see the top of gui_files_bench.cpp\n");
  return 2;
}
