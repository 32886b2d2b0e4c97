// Reading back a full event store: the first page of 50 and a filtered scan
// of every file. Usage: event_store_bench FOLDER (filled on first use with a
// current file and 20 rotated files of 5 MiB). Prints
// "first_page_us FILTERED_US MATCHES".

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "gui/services/event_files.hpp"
#include "gui/services/event_storage.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using tidewharf::gui::services::EventPage;
using tidewharf::gui::services::EventStorage;
using tidewharf::gui::services::LoadEventsOptions;

// Names the files in both fill_store and load_blocking; the two must agree, or the loads would
// look for files that were never written.
constexpr const char* kBenchKey = "127.0.0.1:2375";
constexpr std::uint64_t kFileBytes = 5'242'880;

// The remainder of n by 6 picks type and action together: n = 5 gives "volume" with "mount", so
// one line in six matches the filter in main. Each line is one second later than the one before,
// and timeNano is the same instant in nanoseconds, about 1.7e18, which fits 64 bits.
std::string bench_line(std::uint64_t n) {
  static const char* types[] = {"container", "container", "container", "image", "network", "volume"};
  static const char* actions[] = {"start", "die", "create", "pull", "connect", "mount"};
  const std::size_t kind = n % 6;
  return std::string(R"({"Type":")") + types[kind] + R"(","Action":")" + actions[kind] +
         R"(","Actor":{"ID":"c)" + std::to_string(n) +
         R"(","Attributes":{"image":"tidewharf-test:latest","name":"bench"}},"scope":"local","time":)" +
         std::to_string(1700000000 + n) + R"(,"timeNano":)" + std::to_string((1700000000 + n) * 1000000000ULL) + "}\n";
}

void fill_store(const fs::path& folder) {
  fs::create_directories(folder);
  // Runs on across the files, so times rise from the first rotated file to the current one.
  std::uint64_t n = 0;
  for (int file = 0; file <= 20; ++file) {
    // Files 0 to 19 are rotated ones with stamps rising by one; file 20 is the current one and is
    // written last.
    const fs::path path = file < 20 ? tidewharf::gui::services::rotated_event_file_path(folder, kBenchKey, 1700000000000 + file)
                                    : tidewharf::gui::services::event_file_path(folder, kBenchKey);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::uint64_t bytes = 0;
    while (bytes < kFileBytes) {
      const std::string line = bench_line(n++);
      // Keeps each file within kFileBytes. The line that didn't fit is dropped and its number is
      // skipped, since n has already moved on.
      if (bytes + line.size() > kFileBytes) break;
      out << line;
      bytes += line.size();
    }
  }
}

template <class F>
double mean_us(int runs, F&& once) {
  // One unmeasured call first, so that first-use costs stay out of the mean; runs is the divisor
  // and must not be zero.
  once();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) once();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / runs;
}

// Each call has its own io_context, whose small cost is part of the time. run() returns once the
// coroutine has ended, so get() has its result ready, or rethrows its exception.
EventPage load_blocking(EventStorage& storage, const LoadEventsOptions& options) {
  asio::io_context io;
  auto done = asio::co_spawn(io, tidewharf::gui::services::load_events(storage, kBenchKey, options), asio::use_future);
  io.run();
  return done.get();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: event_store_bench FOLDER\n");
    return 2;
  }
  const fs::path folder = argv[1];
  // The current file is written last, so its presence marks a filled folder; a fill stopped before
  // reaching it is done again from the start.
  if (!fs::exists(tidewharf::gui::services::event_file_path(folder, kBenchKey))) fill_store(folder);
  EventStorage storage;
  asio::io_context io;
  auto settled = asio::co_spawn(io, storage.ensure_folder(folder), asio::use_future);
  io.run();
  // Rethrows a failure of ensure_folder before anything is timed.
  settled.get();
  const double first = mean_us(50, [&] { load_blocking(storage, {.limit = 50}); });
  std::size_t matches = 0;
  const double filtered = mean_us(3, [&] { matches = load_blocking(storage, {.event_type = "volume"}).total_count; });
  std::printf("%.0f %.0f %zu\n", first, filtered, matches);
  return 0;
}
