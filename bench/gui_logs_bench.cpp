// The desktop program's container log commands against an engine.
// Usage:
//   gui_logs_bench follow <engine socket> <container> <lines>
//     starts the container, follows it through handle_logs (tail "0") into
//     a channel that counts the lines, and prints
//     "follow <lines> <seconds from the first line to the last>";
//   gui_logs_bench docker-follow <container> <lines>
//     the same through `docker logs --follow --timestamps --tail 0`, which
//     asks the engine for the same work (DOCKER_HOST set);
//   gui_logs_bench export <engine socket> <container> <file> <runs>
//     exports the 10,000 newest lines as text <runs> times and prints
//     "export <mean ms> rss_growth_kb <kB>".

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "bench/lib/command_calls.hpp"
#include "bench/lib/peak_memory.hpp"
#include "gui/commands/logs/logs.hpp"
#include "gui/commands/streams.hpp"
#include "testing/command_runtime.hpp"

namespace {

using namespace tidewharf;
using Clock = std::chrono::steady_clock;

// Counts the lines of the data frames (each line is one object holding an
// "id" member) and notes when the first and the wanted last came.
class LineCountingChannel final : public gui::shell::FrontendChannel {
 public:
  explicit LineCountingChannel(std::size_t wanted) : wanted_(wanted) {}
  bool send(std::string text) override {
    if (text.find(R"("type":"data")") == std::string::npos) return true;
    std::size_t n = 0;
    for (std::size_t at = text.find("{\"id\":"); at != std::string::npos; at = text.find("{\"id\":", at + 1)) ++n;
    if (lines_ == 0 && n > 0) first_ = Clock::now();
    lines_ += n;
    if (lines_ >= wanted_ && !finished_.exchange(true)) {
      last_ = Clock::now();
      done.set_value();
    }
    return true;
  }
  double seconds() const { return std::chrono::duration<double>(last_ - first_).count(); }
  std::promise<void> done;

 private:
  std::size_t wanted_;
  std::size_t lines_ = 0;
  Clock::time_point first_, last_;
  std::atomic<bool> finished_{false};
};

int follow(const std::string& socket, const std::string& container, std::size_t lines) {
  testing::CommandRuntime rt;
  rt.use_engine(socket);
  auto channel = std::make_shared<LineCountingChannel>(lines);
  auto done = channel->done.get_future();
  const nlohmann::json args = {{"containerId", container}, {"option", {{"tail", "0"}}}};
  // The container waits a second before it writes: the stream is open by then.
  if (std::system(("docker start " + container + " >/dev/null").c_str()) != 0) return 1;
  rt.run(gui::commands::handle_logs(rt.ctx.state, args, channel));
  done.wait();
  rt.run(gui::commands::stop_stream(rt.ctx.state, {{"scope", "logs"}, {"id", container}}));
  std::printf("follow %zu %.3f\n", lines, channel->seconds());
  return 0;
}

int docker_follow(const std::string& container, std::size_t lines) {
  // Follows before the container writes, as the command does.
  if (std::system(("docker start " + container + " >/dev/null").c_str()) != 0) return 1;
  FILE* out = popen(("docker logs --follow --timestamps --tail 0 " + container + " 2>&1").c_str(), "r");
  if (!out) return 1;
  char buffer[4096];
  std::size_t seen = 0;
  Clock::time_point first, last;
  while (seen < lines && std::fgets(buffer, sizeof buffer, out)) {
    if (seen == 0) first = Clock::now();
    ++seen;
  }
  last = Clock::now();
  if (std::system(("docker stop -t 0 " + container + " >/dev/null").c_str()) != 0) return 1;
  pclose(out);
  std::printf("docker-follow %zu %.3f\n", seen, std::chrono::duration<double>(last - first).count());
  return 0;
}

int export_runs(const std::string& socket, const std::string& container, const std::string& file, int runs) {
  testing::CommandRuntime rt;
  rt.use_engine(socket);
  const nlohmann::json args = {{"containerId", container}, {"savePath", file}, {"option", {{"format", "text"}, {"tail", "10000"}}}};
  long before = 0;
  const double ms = bench::mean_ms(
      runs, [&] { rt.run(gui::commands::handle_export_logs(rt.ctx.state, args)); }, 1,
      [&] { before = bench::max_rss_kb(); });
  std::printf("export %.2f rss_growth_kb %ld\n", ms, bench::max_rss_kb() - before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "follow" && argc == 5) return follow(argv[2], argv[3], std::stoul(argv[4]));
  if (mode == "docker-follow" && argc == 4) return docker_follow(argv[2], std::stoul(argv[3]));
  if (mode == "export" && argc == 6) return export_runs(argv[2], argv[3], argv[4], std::stoi(argv[5]));
  std::fprintf(stderr, "usage: see the top of gui_logs_bench.cpp\n");
  return 2;
}
