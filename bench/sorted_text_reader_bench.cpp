// Reading a scan report as it comes from the scanner's pipe: the sorted
// compact text kept piece by piece, beside reading the whole text into a
// tree and writing that, which gives the same text.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/sorted_text_reader.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace {

// A report as the scanner prints it (two-space indent, each finding's
// members in the scanner's order, not sorted), about 20 MB of findings of
// seven members each.
const std::string& report() {
  static const std::string text = [] {
    nlohmann::ordered_json findings = nlohmann::ordered_json::array();
    std::size_t size = 0;
    std::string title, description;
    for (int i = 0; i < 8; ++i) title += "a title ";
    for (int i = 0; i < 60; ++i) description += "text ";
    for (int i = 0; size < 20'000'000; ++i) {
      nlohmann::ordered_json v;
      v["VulnerabilityID"] = "CVE-2024-" + std::to_string(100000 + i);
      v["PkgName"] = "libcrypto3";
      v["InstalledVersion"] = "3.1.4-r5";
      v["FixedVersion"] = "3.1.4-r6";
      v["Severity"] = "HIGH";
      v["Title"] = title;
      v["Description"] = description;
      size += v.dump().size();
      findings.push_back(std::move(v));
    }
    nlohmann::ordered_json doc;
    doc["SchemaVersion"] = 2;
    doc["Results"] = nlohmann::ordered_json::array({{{"Target", "bench"}, {"Vulnerabilities", std::move(findings)}}});
    return doc.dump(2);
  }();
  return text;
}

// In pieces of a pipe's read.
void BM_SortedTextReaderPipePieces(benchmark::State& state) {
  const std::string& text = report();
  constexpr std::size_t kPiece = 64 * 1024;
  for (auto _ : state) {
    tidewharf::json::SortedTextReader reader;
    for (std::size_t at = 0; at < text.size(); at += kPiece) reader.feed(std::string_view(text).substr(at, kPiece));
    auto out = reader.finish();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_SortedTextReaderPipePieces)->Unit(benchmark::kMillisecond);

void BM_WholeTreeWritten(benchmark::State& state) {
  const std::string& text = report();
  for (auto _ : state) {
    auto out = tidewharf::json::write(tidewharf::json::parse(text));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_WholeTreeWritten)->Unit(benchmark::kMillisecond);

}  // namespace
