#include "core/wsl/resources.hpp"

#include <charconv>
#include <chrono>
#include <optional>
#include <vector>

#include "core/wsl/commands.hpp"
#include "core/wsl/text_lines.hpp"

namespace tidewharf::core::wsl {
namespace asio = boost::asio;

namespace {

enum class ProbeSection { None, Memory, Disk, Processes };

std::string_view trimmed_probe_line(std::string_view line) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = line.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(kSpace) - first + 1);
}

std::vector<std::string_view> probe_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    const auto end = line.find_first_of(" \t", at);
    fields.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end;
  }
  return fields;
}

// Decimal digits with an optional "+"; anything else, or an overflow, is 0.
std::uint64_t probe_number(const std::vector<std::string_view>& fields, std::size_t index) {
  if (index >= fields.size()) return 0;
  auto text = fields[index];
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (code != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::string probe_text(const std::vector<std::string_view>& fields, std::size_t index, const char* fallback) {
  return index < fields.size() ? std::string(fields[index]) : std::string(fallback);
}

}  // namespace

const std::string kResourceProbeScript =
    "echo '===MEM==='; free -m; echo '===DISK==='; df -h /; echo '===PS==='; ps -eo comm,pid,rss --no-headers "
    "--sort=-rss | head -15";

ipc::WslResourceUsage parse_wsl_resource_usage_output(std::string_view text) {
  ipc::WslResourceUsage usage{0, 0, "0", "0", "0%", {}};
  ProbeSection section = ProbeSection::None;
  bool disk_heading_seen = false;
  for (const auto raw_line : split_output_lines(text)) {
    const auto line = trimmed_probe_line(raw_line);
    if (line == "===MEM===") {
      section = ProbeSection::Memory;
      continue;
    }
    if (line == "===DISK===") {
      section = ProbeSection::Disk;
      disk_heading_seen = false;
      continue;
    }
    if (line == "===PS===") {
      section = ProbeSection::Processes;
      continue;
    }
    const auto fields = probe_fields(line);
    switch (section) {
      case ProbeSection::None: break;
      case ProbeSection::Memory:
        if (line.starts_with("Mem:")) {
          usage.memory_total_mb = probe_number(fields, 1);
          usage.memory_used_mb = probe_number(fields, 2);
        }
        break;
      case ProbeSection::Disk:
        if (!disk_heading_seen) {
          disk_heading_seen = true;
          break;
        }
        usage.disk_total = probe_text(fields, 1, "0");
        usage.disk_used = probe_text(fields, 2, "0");
        usage.disk_usage_percent = probe_text(fields, 4, "0%");
        break;
      case ProbeSection::Processes:
        if (fields.size() >= 3) {
          usage.processes.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2])});
        }
        break;
    }
  }
  return usage;
}

asio::awaitable<ipc::WslResourceUsage> probe_wsl_resource_usage(const WslRuntime& runtime) {
  std::vector<std::string> words{"sh", "-c", kResourceProbeScript};
  const auto out = co_await run_in_wsl_distro_with_timeout(runtime, std::move(words), std::chrono::seconds(10));
  co_return parse_wsl_resource_usage_output(out.value_or(std::string()));
}

}  // namespace tidewharf::core::wsl
