// Reading a large engine listing: our reader against the value tree
// library's own parser, on the same ~5 MB text.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "json/pull_reader.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace {

// An array of container-like objects, about 5 MB of compact text.
const std::string& listing() {
  // The text is built on the first call and kept for the life of the program, so the benchmarks
  // share one string. Each of them calls listing() before its timed loop, which keeps the building
  // out of the measurements.
  static const std::string text = [] {
    // The seed is fixed and the draws are reduced with % rather than through a standard
    // distribution, whose results differ between libraries, so each run reads the same text. An
    // added or moved draw changes all the values after it.
    std::mt19937_64 rng(7);
    auto hex = [&](int n) {
      static const char digits[] = "0123456789abcdef";
      std::string s;
      for (int i = 0; i < n; ++i) s.push_back(digits[rng() % 16]);
      return s;
    };
    nlohmann::json all = nlohmann::json::array();
    std::size_t size = 0;
    for (int i = 0; size < 5'000'000; ++i) {
      nlohmann::json c;
      c["Id"] = hex(64);
      c["Names"] = {"/service-" + std::to_string(i), "/alias_" + hex(6)};
      c["Image"] = "registry.example.test/team/app-" + std::to_string(i % 40) + ":1." + std::to_string(i % 9);
      c["ImageID"] = "sha256:" + hex(64);
      // The quotes here, and the newline, quotes and backslash in the description label, must be
      // escaped in JSON, so reading and writing do more than copy plain runs of characters.
      c["Command"] = "/bin/sh -c \"exec server --port 8080 --log-level=info\"";
      c["Created"] = 1700000000 + static_cast<std::int64_t>(rng() % 10000000);
      c["State"] = i % 3 == 0 ? "exited" : "running";
      c["Status"] = "Up " + std::to_string(rng() % 72) + " hours";
      c["Ports"] = nlohmann::json::array();
      for (int p = 0; p < 3; ++p) {
        c["Ports"].push_back({{"IP", "0.0.0.0"},
                              {"PrivatePort", 8000 + p},
                              {"PublicPort", 30000 + static_cast<int>(rng() % 30000)},
                              {"Type", p == 2 ? "udp" : "tcp"}});
      }
      // Each item is a pair that starts with a string, so the library makes an object of this
      // list; the two plain strings given to Names make an array instead.
      c["Labels"] = {{"com.example.compose.project", "stack-" + std::to_string(i % 17)},
                     {"com.example.compose.service", "svc" + std::to_string(i % 5)},
                     {"com.example.compose.version", "2.24.6"},
                     {"maintainer", "Ops Team <ops@example.test>"},
                     {"description", "line one\nline \"two\" \\ path"}};
      c["SizeRw"] = static_cast<std::uint64_t>(rng() % 100000000);
      // Values reach 9,999,999,999, past the 32-bit limit of 4,294,967,295, so the number paths
      // have to handle 64-bit integers.
      c["SizeRootFs"] = static_cast<std::uint64_t>(rng() % 10000000000ull);
      c["CpuPercent"] = static_cast<double>(rng() % 100000) / 1000.0;
      // CpuPercent has at most three decimals (12345 gives 12.345), while a division by the prime
      // 7919 ends only for its multiples, so this field mostly costs a long run of digits.
      c["MemoryPercent"] = static_cast<double>(rng() % 1000000) / 7919.0;
      c["Mounts"] = {{{"Type", "volume"}, {"Source", "/var/lib/engine/volumes/" + hex(12)}, {"RW", true}}};
      c["HostConfig"] = {{"NetworkMode", "bridge"}, {"RestartCount", nullptr}};
      // The extra one stands for the comma after the element, so the sum follows the array's
      // length without writing the whole array each time. It has to be taken before c is moved
      // into the array.
      size += tidewharf::json::write(c).size() + 1;
      all.push_back(std::move(c));
    }
    return tidewharf::json::write(all);
  }();
  return text;
}

void BM_TidewharfParse(benchmark::State& state) {
  const std::string& text = listing();
  for (auto _ : state) {
    // The tree is local to the pass, so freeing it is timed along with the parse, here and in
    // BM_NlohmannParse alike.
    auto v = tidewharf::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TidewharfParse)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = listing();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// Walking the text without building a tree, as readers of records do.
void BM_TidewharfPullSkip(benchmark::State& state) {
  const std::string& text = listing();
  for (auto _ : state) {
    // A reader only moves forward, so each pass starts a new one. The listing is a single
    // top-level array, and one skip covers all of it.
    tidewharf::json::PullReader r(text);
    r.skip_value();
    r.finish();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TidewharfPullSkip)->Unit(benchmark::kMillisecond);

void BM_TidewharfWrite(benchmark::State& state) {
  const auto value = tidewharf::json::parse(listing());
  for (auto _ : state) {
    auto s = tidewharf::json::write(value);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_TidewharfWrite)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& state) {
  // The tree comes from the same parse as in BM_TidewharfWrite, so the two differ only in the
  // writer.
  const auto value = tidewharf::json::parse(listing());
  for (auto _ : state) {
    auto s = value.dump();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

}  // namespace
