/*
 * Collects one statistics sample for each running container of a host and turns them into host
 * totals. engine_info_and_stats lists the containers, reads their samples concurrently, settles
 * the engine kind, replaces the CPU baselines when that kind is Podman, and finally gets the
 * host's memory total. The state kept between calls lives in the HostStatsRegistry: memory totals
 * by host and engine kind, and Podman's earlier CPU readings by container id. The generation taken
 * at the start goes along with the registry writes, so that a call begun before a reset does not
 * store an outdated total.
 */
#include "core/container/all_stats.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/container/container_list.hpp"
#include "core/container/engine_runtime.hpp"
#include "core/engine/container_calls.hpp"
#include "core/engine/engine_call.hpp"
#include "core/engine/json_stream.hpp"
#include "core/error/core_api_error.hpp"
#include "json/record.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::container {
namespace {

namespace asio = boost::asio;
using host_resolver::EngineKind;

const char* kind_name(EngineKind kind) {
  switch (kind) {
    case EngineKind::Docker: return "Docker";
    case EngineKind::Podman: return "Podman";
    case EngineKind::Apple: return "Apple";
    case EngineKind::Unknown: return "Unknown";
  }
  return "Unknown";
}

std::shared_ptr<spdlog::logger> stats_log() { return platform::module_logger("tidewharf_core::container::stats"); }

// Reads the id unchecked when there is no name, so call this only for summaries that have an id.
std::string display_name(const ContainerSummary& s) {
  if (s.names && !s.names->empty()) return s.names->front();
  return short_container_id(*s.id);
}

}  // namespace

asio::awaitable<EngineKind> probe_engine_kind(ResolvedEngine& engine) {
  // A failed probe yields Unknown, which leaves the CPU figures as the engine sent them instead of
  // failing the whole call.
  try {
    auto version = co_await engine.client.get_json("/version");
    co_return host_resolver::engine_kind_of(classify_engine_runtime(version, engine_endpoint_text(engine.docker)));
  } catch (const std::exception&) {
    co_return EngineKind::Unknown;
  }
}

namespace {

asio::awaitable<std::uint64_t> host_mem_total(ResolvedEngine& engine, EngineKind kind, std::uint64_t generation,
                                              HostStatsRegistry& registry) {
  if (auto cached = registry.mem_total(engine.host_id, kind)) co_return *cached;
  std::string failure;
  try {
    auto info = co_await engine::engine_system_info(engine.client);
    // Zero stands for an unknown total. A missing, non-integer or negative MemTotal keeps it, and
    // the zero is stored like other values, so later calls find it in the registry and do not ask
    // again.
    std::uint64_t value = 0;
    if (info.is_object() && info.contains("MemTotal") && info["MemTotal"].is_number_integer() &&
        info["MemTotal"].get<std::int64_t>() >= 0) {
      value = static_cast<std::uint64_t>(info["MemTotal"].get<std::int64_t>());
    }
    if (value == 0) {
      stats_log()->warn("engine info returned no MemTotal; fleet memory ratio hidden host_id={} engine={}",
                        engine.host_id, kind_name(kind));
    }
    registry.store_mem_total(engine.host_id, kind, value, generation);
    co_return value;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The request suspends this coroutine, so another call may have stored the total in the
  // meantime; look again before giving up. A failure itself stores nothing, and the next call asks
  // anew.
  if (auto cached = registry.mem_total(engine.host_id, kind)) {
    stats_log()->warn("engine info failed; using cached host MemTotal host_id={} engine={} error={} mem_total={}",
                      engine.host_id, kind_name(kind), failure, *cached);
    co_return *cached;
  }
  stats_log()->warn("engine info failed with no cached MemTotal; fleet memory ratio hidden host_id={} engine={} error={}",
                    engine.host_id, kind_name(kind), failure);
  co_return 0;
}

}  // namespace

asio::awaitable<std::optional<StatsSample>> read_container_stats_snapshot(engine::EngineClient& client, std::string id,
                                                                          bool one_shot) {
  auto target = engine::named_target("/containers", id).literal("/stats");
  target.flag("stream", false).flag("one-shot", one_shot);
  engine::EngineRequest request{.method = "GET", .target = target.str()};
  auto reader = co_await client.open_stream(std::move(request));
  engine::JsonStreamSplitter splitter;
  // One piece may hold only part of a document, so the splitter is fed until it gives a complete
  // one. A stream that ends before that gives no sample.
  while (true) {
    auto piece = co_await reader.next();
    if (!piece) co_return std::nullopt;
    auto docs = splitter.feed(*piece);
    if (!docs.empty()) co_return json::read_text<StatsSample>(docs.front());
  }
}

asio::awaitable<std::vector<StatsRead>> read_container_stats_all(engine::EngineClient& client,
                                                                 const std::vector<std::string>& ids, bool one_shot) {
  std::vector<StatsRead> reads(ids.size());
  if (ids.empty()) co_return reads;
  using Op = decltype(asio::co_spawn(std::declval<asio::any_io_executor>(),
                                     read_container_stats_snapshot(client, std::string(), one_shot), asio::deferred));
  std::vector<Op> ops;
  auto ex = co_await asio::this_coro::executor;
  // Deferred operations do not start here; the group starts them together. Each read owns a copy
  // of its id but refers to `client`, which must outlive the wait.
  for (const auto& id : ids) ops.push_back(asio::co_spawn(ex, read_container_stats_snapshot(client, id, one_shot), asio::deferred));
  auto [order, errors, results] = co_await asio::experimental::make_parallel_group(std::move(ops))
                                      .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  (void)order;
  // Results and errors follow the order of `ops`, so slot i belongs to ids[i] whichever read
  // finished first.
  for (std::size_t i = 0; i < ids.size(); ++i) reads[i] = StatsRead{std::move(results[i]), errors[i]};
  co_return reads;
}

void rebase_cpu_sample(const CpuBaselineMap& previous, CpuBaselineMap& next, const std::string& id,
                       StatsSample& sample) {
  const auto found = previous.find(id);
  // With a remembered total of 100 and a new one of 600, the previous figure becomes 100. Had the
  // new one been 50, the sample would become its own baseline, with a CPU difference of zero.
  const bool usable = found != previous.end() &&
                      found->second.cpu_stats.cpu_usage.total_usage <= sample.cpu_stats.cpu_usage.total_usage;
  PreviousCpuSample reading{sample.cpu_stats, sample.read};
  if (usable) {
    sample.precpu_stats = found->second.cpu_stats;
    sample.preread = found->second.read;
  } else {
    sample.precpu_stats = sample.cpu_stats;
    sample.preread = sample.read;
  }
  next[id] = std::move(reading);
}

void apply_podman_cpu_baseline(HostStatsEntry& entry, std::vector<ContainerSample>& samples) {
  CpuBaselineMap next;
  for (auto& s : samples) rebase_cpu_sample(entry.previous_cpu, next, s.id, s.sample);
  // Replacing the whole map forgets containers that were not sampled this time, so it does not
  // grow with removed ones.
  entry.previous_cpu = std::move(next);
  entry.last_used = std::chrono::steady_clock::now();
}

asio::awaitable<ipc::AllContainersStats> engine_info_and_stats(ResolvedEngine engine, std::optional<EngineKind> kind,
                                                               HostStatsRegistry& registry) {
  // Taken before the first request, so that a reset during the call makes the later store fail.
  const std::uint64_t generation = registry.update(engine.host_id);
  ipc::ListContainersParams running;
  auto summaries = co_await engine_list_containers(engine.client, std::move(running));

  std::vector<ContainerSample> listed;
  for (const auto& s : summaries) {
    if (s.id) listed.push_back({*s.id, display_name(s), {}});
  }
  std::vector<std::string> ids;
  for (const auto& c : listed) ids.push_back(c.id);
  // Not one-shot: the engine takes a second reading, which gives the CPU figures something to
  // compare with.
  auto reading = read_container_stats_all(engine.client, ids, false);
  auto reads = co_await std::move(reading);
  std::vector<ContainerSample> samples;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    // A failed read leaves the container out, as one without a sample.
    if (reads[i].failure || !reads[i].sample) continue;
    listed[i].sample = std::move(*reads[i].sample);
    samples.push_back(std::move(listed[i]));
  }

  EngineKind engine_kind = EngineKind::Unknown;
  if (kind) {
    engine_kind = *kind;
  } else {
    engine_kind = co_await probe_engine_kind(engine);
  }
  if (engine_kind == EngineKind::Podman) {
    registry.with_entry(engine.host_id, generation, [&](HostStatsEntry& entry) { apply_podman_cpu_baseline(entry, samples); });
  }
  const std::uint64_t mem_total = co_await host_mem_total(engine, engine_kind, generation, registry);
  co_return all_containers_stats_from_samples(std::move(samples), mem_total);
}

}  // namespace tidewharf::core::container
