// The desktop program's image export and container listing through the
// command handler, as the shell calls them.
// Usage:
//   gui_images_bench export <engine socket> <image> <file> <runs>
//     exports the image to the file <runs> times through export_image and
//     prints "export <bytes> <mean seconds> rss_growth_kb <kB>", the growth
//     of the process's peak resident memory from before the first export;
//   gui_images_bench list <engine socket> <calls>
//     times <calls> list_container calls (every container) after 20
//     unmeasured ones and prints "handler <seconds>" for each.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/lib/command_calls.hpp"
#include "bench/lib/peak_memory.hpp"
#include "testing/command_runtime.hpp"

namespace {

using namespace tidewharf;
using Clock = std::chrono::steady_clock;

int export_runs(const std::string& socket, const std::string& image, const std::string& file, int runs) {
  testing::CommandRuntime handler;
  handler.use_engine(socket);
  const nlohmann::json args = {{"image", image}, {"options", {{"save_path", file}}}};
  const long before = bench::max_rss_kb();
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) handler.resolved_text("export_image", args, std::chrono::minutes(10));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / runs;
  std::printf("export %ju %.3f rss_growth_kb %ld\n", static_cast<std::uintmax_t>(std::filesystem::file_size(file)),
              seconds, bench::max_rss_kb() - before);
  return 0;
}

int list_calls(const std::string& socket, int calls) {
  testing::CommandRuntime handler;
  handler.use_engine(socket);
  const nlohmann::json args = {{"options", {{"all", true}}}};
  bench::print_call_seconds("handler", bench::command_call_times(handler, "list_container", args, calls));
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
