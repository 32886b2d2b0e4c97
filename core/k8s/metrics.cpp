/*
 * Turns Kubernetes quantity texts into 64-bit integers and reduces an untyped metrics object to
 * one pod row with its container rows. The summary walks the containers array and hands each entry
 * to read_container_usage, which keeps the original texts and parses them, then adds the parsed
 * numbers to the pod's totals. A text that does not parse stays in the row as text, has no number
 * and counts as zero in the sum. The functions share no mutable state.
 */
#include "core/k8s/metrics.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include "ipc_types/host.hpp"

TIDEWHARF_CORE_K8S_METRICS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

namespace {

// An optional sign, then digits only, within 64 bits.
// A leading "+" that from_chars does not take itself; never before a "-".
bool drop_plus(std::string_view& s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    // A second sign is refused here because from_chars would take the "-" of "+-1" and give -1. A
    // lone "+" passes and leaves s empty, so callers test for empty after this call, not before.
    return s.empty() || (s.front() != '+' && s.front() != '-');
  }
  return true;
}

std::optional<std::int64_t> parse_integer(std::string_view s) {
  if (!drop_plus(s) || s.empty()) return std::nullopt;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops without an error at the first character it cannot use, so only the end check
  // refuses "1.5" or "12x". The error code covers texts without digits and values beyond 64 bits.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> parse_decimal(std::string_view s) {
  if (!drop_plus(s) || s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (end != s.data() + s.size() || (ec != std::errc{} && ec != std::errc::result_out_of_range)) return std::nullopt;
  // from_chars reads "inf" and "nan" too; a quantity has digits.
  if (s.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
  return v;
}

// Casting a double outside the target range is undefined behaviour, so the ends are clamped first.
// The upper literal rounds to 2^63 as a double, which no longer fits; hence ">=", not ">".
std::int64_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

struct Suffix {
  std::string_view text;
  std::int64_t factor;
};
// Case matters: "1K" matches neither table, keeps its letter and then fails as an integer.
constexpr Suffix binary_suffixes[] = {{"Ki", 1LL << 10}, {"Mi", 1LL << 20}, {"Gi", 1LL << 30},
                                      {"Ti", 1LL << 40}, {"Pi", 1LL << 50}, {"Ei", 1LL << 60}};
constexpr Suffix decimal_suffixes[] = {{"k", 1000LL}, {"M", 1000000LL}, {"G", 1000000000LL},
                                       {"T", 1000000000000LL}, {"P", 1000000000000000LL}, {"E", 1000000000000000000LL}};

// The pointer refers into the given object and is good only as long as that object lives
// unchanged. Null covers a non-object, an absent key and a value of another type.
const nlohmann::json* string_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? &*it : nullptr;
}

std::optional<std::string> optional_string_member(const nlohmann::json& object, const char* key) {
  const auto* v = string_member(object, key);
  return v ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
}

}  // namespace

std::optional<std::int64_t> parse_cpu_millicores(std::string_view text) {
  const std::string_view s = ipc::trim_unicode(text);
  // Millicores must be whole: "250m" gives 250, "1.5m" gives none.
  if (s.ends_with('m')) return parse_integer(s.substr(0, s.size() - 1));
  if (s.ends_with('u') || s.ends_with('n')) {
    const auto v = parse_integer(s.substr(0, s.size() - 1));
    if (!v) return std::nullopt;
    // Halves round away from zero: "1500u" is 1.5 and gives 2, "499u" gives 0, "-1500u" gives -2.
    return saturate(std::round(static_cast<double>(*v) / (s.back() == 'u' ? 1e3 : 1e6)));
  }
  const auto v = parse_decimal(s);
  if (!v) return std::nullopt;
  // Plain cores are cut toward zero instead of rounded: "0.0009" is 0.9 millicores and gives 0.
  // "1e30" is clamped to the largest 64-bit value.
  return saturate(std::trunc(*v * 1000.0));
}

std::optional<std::int64_t> parse_memory_bytes(std::string_view text) {
  std::string_view s = ipc::trim_unicode(text);
  std::int64_t factor = 1;
  bool matched = false;
  if (s.size() >= 2) {
    for (const auto& suffix : binary_suffixes) {
      if (s.ends_with(suffix.text)) {
        factor = suffix.factor;
        s.remove_suffix(2);
        matched = true;
        break;
      }
    }
  }
  // At most one suffix is taken. Without the flag "1kKi" would lose both, and the second factor
  // would replace the first.
  if (!matched && !s.empty()) {
    for (const auto& suffix : decimal_suffixes) {
      if (s.ends_with(suffix.text)) {
        factor = suffix.factor;
        s.remove_suffix(1);
        break;
      }
    }
  }
  const auto v = parse_integer(s);
  if (!v) return std::nullopt;
  std::int64_t out = 0;
  // "16Ei" is 2^64 and gives none; memory is not clamped as CPU is.
  if (__builtin_mul_overflow(*v, factor, &out)) return std::nullopt;
  return out;
}

ApiResourceRef pod_metrics_api_resource() {
  return {"metrics.k8s.io", "v1beta1", "metrics.k8s.io/v1beta1", "PodMetrics", "pods"};
}

std::optional<K8sContainerMetrics> read_container_usage(const nlohmann::json& entry) {
  const auto name = optional_string_member(entry, "name");
  // A row needs a string name. This return also keeps a non-object entry from reaching the lookup
  // of "usage" below.
  if (!name) return std::nullopt;
  K8sContainerMetrics m;
  m.name = *name;
  if (const auto usage = entry.find("usage"); usage != entry.end()) {
    m.cpu = optional_string_member(*usage, "cpu");
    m.memory = optional_string_member(*usage, "memory");
  }
  if (m.cpu) m.cpu_millicores = parse_cpu_millicores(*m.cpu);
  if (m.memory) m.memory_bytes = parse_memory_bytes(*m.memory);
  return m;
}

K8sPodMetrics summarize_pod_metrics(const nlohmann::json& object) {
  K8sPodMetrics out;
  if (const auto metadata = object.find("metadata"); metadata != object.end()) {
    out.name = optional_string_member(*metadata, "name").value_or("");
    out.ns = optional_string_member(*metadata, "namespace").value_or("");
  }
  out.timestamp = optional_string_member(object, "timestamp");
  out.window = optional_string_member(object, "window");
  const auto containers = object.find("containers");
  if (containers != object.end() && containers->is_array()) {
    for (const auto& entry : *containers) {
      auto row = read_container_usage(entry);
      // A skipped entry adds nothing to the totals either, so the totals match the rows that are
      // kept.
      if (!row) continue;
      // Wrapping sums, as 64-bit arithmetic on the cluster's own figures.
      out.cpu_millicores = static_cast<std::int64_t>(static_cast<std::uint64_t>(out.cpu_millicores) +
                                                     static_cast<std::uint64_t>(row->cpu_millicores.value_or(0)));
      out.memory_bytes = static_cast<std::int64_t>(static_cast<std::uint64_t>(out.memory_bytes) +
                                                   static_cast<std::uint64_t>(row->memory_bytes.value_or(0)));
      // The row is moved from here, so its numbers have to be added to the totals before this.
      out.containers.push_back(std::move(*row));
    }
  }
  return out;
}

}  // namespace tidewharf::core::k8s
