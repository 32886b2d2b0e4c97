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
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/lib/command_calls.hpp"
#include "testing/command_runtime.hpp"

namespace {

using namespace tidewharf;

int download(const std::string& socket, const std::string& container, const std::string& path,
             const std::string& dest, int runs) {
  testing::CommandRuntime rt;
  rt.use_engine(socket);
  const double ms = bench::mean_ms(runs, [&] {
    std::filesystem::remove_all(dest);
    rt.resolved_text("download_folder_from_container", {{"containerId", container}, {"path", path}, {"destPath", dest}});
  });
  std::printf("download %.2f\n", ms);
  return 0;
}

int list(const std::string& socket, const std::string& container, const std::string& path, std::uint64_t entries,
         int runs) {
  testing::CommandRuntime rt;
  rt.use_engine(socket);
  std::size_t listed = 0;
  const double ms = bench::mean_ms(runs, [&] {
    const auto page = nlohmann::json::parse(rt.resolved_text(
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
