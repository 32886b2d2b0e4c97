// Decompression of an embedded front-end file, for bench/frontend_assets.sh:
// writes the stored bytes of a table's largest entry to FILE (for brotli -d
// to read), then prints the mean time of RUNS gets of it in microseconds.
// Usage: frontend_assets_bench program|synthetic FILE RUNS

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "gui/assets/embedded_assets.hpp"
#include "gui/assets/frontend_assets.hpp"

namespace tidewharf::gui::assets {
// A large generated file, packed by the bench build.
EmbeddedAssets synthetic_assets();
}  // namespace tidewharf::gui::assets

int main(int argc, char** argv) {
  using namespace tidewharf::gui::assets;
  if (argc != 4) {
    std::cerr << "usage: frontend_assets_bench program|synthetic FILE RUNS\n";
    return 2;
  }
  const std::string which = argv[1];
  const EmbeddedAssets table = which == "synthetic" ? synthetic_assets() : frontend_assets();
  const auto entries = asset_entries(table);
  if (entries.empty()) {
    std::cerr << "the table is empty\n";
    return 1;
  }
  const auto* largest = &entries[0];
  for (const auto& e : entries) {
    if (e.value.size() > largest->value.size()) largest = &e;
  }
  {
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(largest->value.data()), static_cast<std::streamsize>(largest->value.size()));
  }
  const int runs = std::atoi(argv[3]);
  std::size_t bytes = 0;
  for (int i = 0; i < 3; ++i) bytes = asset_get(table, largest->path)->size();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) bytes += asset_get(table, largest->path)->size();
  const auto spent = std::chrono::steady_clock::now() - start;
  std::cout << largest->path << " " << largest->value.size() << " " << bytes / static_cast<std::size_t>(runs + 3) << " "
            << std::chrono::duration_cast<std::chrono::microseconds>(spent).count() / runs << "\n";
  return 0;
}
