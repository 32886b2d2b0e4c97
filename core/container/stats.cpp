/*
 * Computes CPU, memory, network and block I/O figures from an engine sample, without keeping state
 * between calls. Timestamps are parsed to nanoseconds first, because the preferred CPU figure
 * divides CPU time by the time between two reads. container_stats_entry_from_sample gathers the
 * figures of one container, and all_containers_stats_from_samples adds those entries up. Missing
 * members count as zero or select another formula, so an incomplete sample still gives an entry.
 */
#include "core/container/stats.hpp"

#include <charconv>
#include <chrono>
#include <limits>

namespace tidewharf::core::container {
namespace {

// The longest read interval accepted, itself included. With a longer one cpu_percent_from_stats
// uses the system counters instead.
constexpr std::int64_t kHourNanos = 3'600'000'000'000;

// Reads exactly count ASCII digits from position at, so "2026-12" at 5 with count 2 gives 12. Text
// that is too short fails before any character is read. After a failure out may hold a partial
// number and must not be used.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// A counter that went back, for instance after a restart, gives 0 here instead of a huge unsigned
// difference.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Counters of many interfaces or devices never wrap to a small number.
void saturating_add(std::uint64_t& sum, std::uint64_t v) {
  // The builtin stores the wrapped sum even when it reports an overflow, so that value has to be
  // replaced.
  if (__builtin_add_overflow(sum, v, &sum)) sum = std::numeric_limits<std::uint64_t>::max();
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339_nanos(std::string_view t) {
  int year, month, day, hour, minute, second;
  // The size check must stand before the first fixed index: 19 characters of date and time plus at
  // least one for the zone make 20. The first digits call checks its own bounds, so it may come
  // earlier.
  if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-' ||
      !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || !digits(t, 11, 2, hour) ||
      t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' || !digits(t, 17, 2, second)) {
    return std::nullopt;
  }
  std::size_t at = 19;
  std::int64_t fraction = 0;
  if (t[at] == '.') {
    ++at;
    int count = 0;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
      // Digits after the ninth are read past but dropped, so .123456789123 gives 123456789 and is
      // not rounded.
      if (count < 9) fraction = fraction * 10 + (t[at] - '0'), ++count;
      ++at;
    }
    if (count == 0) return std::nullopt;
    // Fills up to nanoseconds: .5 leaves the digits loop as 5 with count 1, and eight
    // multiplications make it 500000000.
    for (; count < 9; ++count) fraction *= 10;
  }
  // A date-time without a zone is refused, since its instant would be unknown.
  if (at >= t.size()) return std::nullopt;
  std::int64_t offset_seconds = 0;
  if (t[at] == 'Z' || t[at] == 'z') {
    ++at;
  } else if (t[at] == '+' || t[at] == '-') {
    int oh, om;
    if (!digits(t, at + 1, 2, oh) || at + 3 >= t.size() || t[at + 3] != ':' || !digits(t, at + 4, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    // Must come before at moves on, because the sign is read from t[at]. The offset is later
    // subtracted: 01:00:00+01:00 is 3600 - 3600 = 0 seconds.
    offset_seconds = (oh * 3600 + om * 60) * (t[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // ok() refuses dates such as month 13 or 30 February. Second 60 is let through for leap seconds
  // and counts as the first second of the next minute.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const std::int64_t seconds =
      sys_days(date).time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second - offset_seconds;
  std::int64_t nanos;
  // Year 1 is about -62 billion seconds, too far back for 64-bit nanoseconds. The zero preread of
  // a first sample therefore gives none, which sends the CPU figure to its fallback.
  if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &nanos) ||
      __builtin_add_overflow(nanos, fraction, &nanos)) {
    return std::nullopt;
  }
  return nanos;
}

std::pair<std::uint64_t, std::uint64_t> sum_network_bytes(const StatsSample& sample) {
  std::uint64_t rx = 0, tx = 0;
  if (sample.networks) {
    for (const auto& [name, io] : *sample.networks) {
      saturating_add(rx, io.rx_bytes);
      saturating_add(tx, io.tx_bytes);
    }
  }
  return {rx, tx};
}

std::pair<std::uint64_t, std::uint64_t> sum_block_io_bytes(const StatsSample& sample) {
  std::uint64_t read = 0, write = 0;
  if (sample.blkio_stats && sample.blkio_stats->io_service_bytes_recursive) {
    for (const auto& e : *sample.blkio_stats->io_service_bytes_recursive) {
      // The ops are compared exactly, so one such as "Total" adds to neither sum.
      if (e.op == "read" || e.op == "Read") saturating_add(read, e.value);
      if (e.op == "write" || e.op == "Write") saturating_add(write, e.value);
    }
  }
  return {read, write};
}

std::optional<double> cpu_percent_from_read_interval(const StatsSample& sample) {
  const auto read = parse_rfc3339_nanos(sample.read);
  const auto preread = parse_rfc3339_nanos(sample.preread);
  if (!read || !preread) return std::nullopt;
  std::int64_t interval;
  // Two valid times at opposite ends of the range can differ by more than 64 bits hold.
  if (__builtin_sub_overflow(*read, *preread, &interval)) return std::nullopt;
  // The lower bound rejects equal times and a preread after read, and keeps the division below
  // from dividing by zero.
  if (interval < 1 || interval > kHourNanos) return std::nullopt;
  // A CPU counter that went back gives 0 percent here, not none, so no fallback follows. Otherwise
  // 0.5e9 ns over an interval of 1e9 ns gives 50.
  const auto delta =
      saturating_sub(sample.cpu_stats.cpu_usage.total_usage, sample.precpu_stats.cpu_usage.total_usage);
  return static_cast<double>(delta) / static_cast<double>(interval) * 100.0;
}

double cpu_percent_from_stats(const StatsSample& sample) {
  // Tests whether there is a value, not whether it is above zero: 0 percent over a valid interval
  // is final.
  if (auto by_interval = cpu_percent_from_read_interval(sample)) return *by_interval;
  std::uint64_t system = sample.cpu_stats.system_cpu_usage.value_or(0);
  // Without an earlier system counter the whole current one is the divisor, as in a first sample.
  if (sample.precpu_stats.system_cpu_usage) system = saturating_sub(system, *sample.precpu_stats.system_cpu_usage);
  const auto total = sample.cpu_stats.cpu_usage.total_usage;
  const auto pre_total = sample.precpu_stats.cpu_usage.total_usage;
  // Guards both the unsigned subtraction and the division below. With totals 300 and 100, system
  // 1000 and 500 and no CPU count, the result is 200 / 500 x 1 x 100 = 40.
  if (total <= pre_total || system == 0) return 0.0;
  const auto cpus = sample.cpu_stats.online_cpus.value_or(1);
  return static_cast<double>(total - pre_total) / static_cast<double>(system) * static_cast<double>(cpus) * 100.0;
}

double snapshot_cpu_percent(const StatsSample& sample) {
  const auto& now = sample.cpu_stats;
  const auto& before = sample.precpu_stats;
  // Stays 0 when neither source of a CPU count is present, which makes the result 0. The entry
  // formula assumes 1 in that case.
  double cpus = 0;
  if (now.online_cpus) {
    cpus = static_cast<double>(*now.online_cpus);
  } else if (now.cpu_usage.percpu_usage) {
    cpus = static_cast<double>(now.cpu_usage.percpu_usage->size());
  }
  // Subtracting as doubles lets a counter that went back show as a negative delta, which the check
  // below turns into 0.
  const double cpu_delta =
      static_cast<double>(now.cpu_usage.total_usage) - static_cast<double>(before.cpu_usage.total_usage);
  const double system_delta = static_cast<double>(now.system_cpu_usage.value_or(0)) -
                              static_cast<double>(before.system_cpu_usage.value_or(0));
  if (cpu_delta > 0 && system_delta > 0) return cpu_delta / system_delta * cpus * 100.0;
  return 0.0;
}

double memory_percent(const StatsSample& sample) {
  const auto usage = sample.memory_stats ? sample.memory_stats->usage.value_or(0) : 0;
  const auto limit = sample.memory_stats ? sample.memory_stats->limit.value_or(0) : 0;
  return limit == 0 ? 0.0 : static_cast<double>(usage) / static_cast<double>(limit) * 100.0;
}

// substr stops at the end of the text, so an id shorter than 12 characters is returned whole.
std::string short_container_id(std::string_view id) { return std::string(id.substr(0, 12)); }

ipc::ContainerStatsEntry container_stats_entry_from_sample(std::string_view id, std::string name,
                                                           const StatsSample& sample) {
  ipc::ContainerStatsEntry entry;
  entry.id = short_container_id(id);
  entry.name = std::move(name);
  entry.cpu_percent = cpu_percent_from_stats(sample);
  if (sample.memory_stats) {
    entry.memory_usage = sample.memory_stats->usage.value_or(0);
    entry.memory_limit = sample.memory_stats->limit.value_or(0);
  }
  entry.memory_percent = memory_percent(sample);
  std::tie(entry.network_rx, entry.network_tx) = sum_network_bytes(sample);
  std::tie(entry.block_read, entry.block_write) = sum_block_io_bytes(sample);
  return entry;
}

ipc::AllContainersStats all_containers_stats_from_samples(std::vector<ContainerSample> samples,
                                                          std::uint64_t total_memory_limit) {
  ipc::AllContainersStats out;
  out.total_memory_limit = total_memory_limit;
  for (auto& s : samples) {
    auto entry = container_stats_entry_from_sample(s.id, std::move(s.name), s.sample);
    out.total_cpu_percent += entry.cpu_percent;
    out.total_memory_usage += entry.memory_usage;
    out.total_network_rx += entry.network_rx;
    out.total_network_tx += entry.network_tx;
    out.total_block_read += entry.block_read;
    out.total_block_write += entry.block_write;
    // Comes last because the move empties entry's strings and the sums above read from it. The CPU
    // total is a plain sum and can pass 100.
    out.containers.push_back(std::move(entry));
  }
  return out;
}

}  // namespace tidewharf::core::container
