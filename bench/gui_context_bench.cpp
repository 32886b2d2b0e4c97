// The front-end command surface's fixed costs: looking a command name up in
// the handler's table (known names of every length and near misses), with
// the allocations counted by a replaced global allocator, and building the
// whole application context.
// Usage: gui_context_bench [benchmark flags]; bench/gui_context.sh runs it.

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

#include <benchmark/benchmark.h>

#include "gui/commands/command_table.hpp"
#include "gui/context/generate_context.hpp"

namespace {

std::atomic<std::size_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace tidewharf;

// Names the front-end sends, and names it might send by mistake.
constexpr std::array<std::string_view, 16> kLookedUp = {
    "stats",           "list_container",       "stop_stream",          "open_terminal",
    "k8s_list_pods",   "fleet_round_stream",   "compose_up",           "Stats",
    "stats ",          "stat",                 "",                     "k8s_update_deployment_container_image",
    "unknown_command", "validate_socket_path", "calculate_relative_path", "k8s_helm_get_release_values"};

void BM_CommandLookup(benchmark::State& state) {
  std::size_t i = 0;
  const std::size_t before = g_allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(gui::commands::find_command(kLookedUp[i++ & 15]));
  }
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CommandLookup);

class NoAssets : public gui::context::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  void for_each(const std::function<void(std::string_view, std::string_view)>&) const override {}
  std::vector<gui::context::CspHash> page_hashes(std::string_view) const override { return {}; }
};

void BM_GenerateContext(benchmark::State& state) {
  static const std::array<std::uint8_t, 256 * 256 * 4> icon{};
  const std::size_t before = g_allocations.load();
  for (auto _ : state) {
    auto context = gui::context::generate_context(std::make_unique<NoAssets>(), {icon.data(), 256, 256});
    benchmark::DoNotOptimize(context);
  }
  // Shows the counting allocator at work beside the lookup's zero.
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GenerateContext)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
