// The desktop program's diagnostics bundle, timed.
// Usage:
//   diagnostic_bundle_bench bundle <engine socket> <compose project> <dest> <runs>
//     writes the stack's bundle through the command handler <runs> times
//     (after one warm-up), from the call to its end frame, and prints
//     "bundle <mean ms>";
//   diagnostic_bundle_bench pack <folder> <dest> <runs>
//     packs every file of <folder> with the bundle packer <runs> times and
//     prints "pack <mean ms> <bytes packed>".

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/services/diagnostic/packer.hpp"
#include "bench/lib/command_calls.hpp"
#include "testing/command_runtime.hpp"

namespace {

using namespace tidewharf;
namespace fs = std::filesystem;
namespace diag = gui::services::diagnostic;

int bundle(const std::string& socket, const std::string& project, const fs::path& dest, int runs) {
  testing::CommandRuntime rt;
  rt.use_engine(socket);
  const std::string host = nlohmann::json::parse(rt.resolved_text("get_current_host_id", nlohmann::json::object()));
  int run = 0;
  const double ms = bench::mean_ms(runs, [&] {
    fs::remove(dest);
    const std::string channel = "channel:bench" + std::to_string(run++);
    const nlohmann::json request = {{"hostId", host},
                                    {"target", {{"kind", "composeStack"}, {"projectName", project}}},
                                    {"window", "last24h"},
                                    {"redactEnv", true},
                                    {"savePath", dest.string()},
                                    {"overwrite", false}};
    rt.resolved_text("create_diagnostic_bundle", {{"request", request}, {"channel", channel}});
    std::string last;
    const bool closed = rt.channel(channel)->wait_for(
        [&](const std::string& m) {
          const auto type = nlohmann::json::parse(m).value("type", "");
          if (type == "end" || type == "error") last = m;
          return !last.empty();
        },
        std::chrono::minutes(5));
    if (!closed || nlohmann::json::parse(last).value("type", "") != "end")
      throw std::runtime_error("the run did not end well: " + last);
  });
  std::printf("bundle %.2f\n", ms);
  return 0;
}

int pack(const fs::path& folder, const fs::path& dest, int runs) {
  std::vector<diag::StagedFile> files;
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    files.push_back({entry.path().filename().string(), entry.path(), entry.file_size()});
    bytes += entry.file_size();
  }
  const double ms = bench::mean_ms(runs, [&] {
    fs::remove(dest);
    diag::pack_bundle(files, dest, false);
  });
  std::printf("pack %.2f %llu\n", ms, static_cast<unsigned long long>(bytes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "bundle" && argc == 6) return bundle(argv[2], argv[3], argv[4], std::stoi(argv[5]));
    if (mode == "pack" && argc == 5) return pack(argv[2], argv[3], std::stoi(argv[4]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "diagnostic_bundle_bench: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: see the top of diagnostic_bundle_bench.cpp\n");
  return 2;
}
