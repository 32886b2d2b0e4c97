/*
 * Turns the text printed by the usage script into memory and disk figures, and builds the default
 * VM sizes and the command text for a first start. The parser walks the output once, line by line,
 * with the last marker seen deciding how a line is read. The sizing code has one pure function for
 * the rule and an overload that feeds it this process's processor count.
 */
#include "core/managed_engine/usage.hpp"

#include <sched.h>

#include "platform/decimal_text.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::core::managed_engine {

std::optional<MachineResourceUsage> parse_machine_resource_usage(std::string_view output) {
  // Until a marker is met the section is None, so a login banner or other leading text is ignored.
  enum class Section { None, Memory, Disk } section = Section::None;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> memory;  // total, used
  std::optional<std::pair<std::uint64_t, std::uint64_t>> disk;
  std::string_view rest = output;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string line = platform::trim_unicode_space(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line == "===MEM===") {
      section = Section::Memory;
      continue;
    }
    if (line == "===DISK===") {
      section = Section::Disk;
      continue;
    }
    if (section == Section::Memory && line.starts_with("Mem:")) {
      const auto fields = platform::split_unicode_space(std::string_view(line).substr(4));
      if (fields.size() < 2) continue;
      const auto total = platform::parse_plus_decimal_u64(fields[0]);
      const auto used = platform::parse_plus_decimal_u64(fields[1]);
      if (total && used) memory = {*total, *used};
    } else if (section == Section::Disk && !disk) {
      const auto fields = platform::split_unicode_space(line);
      if (fields.size() < 3) continue;
      // The df heading drops out here without a special case: its second field, "1024-blocks", is
      // not a number, so disk stays empty and the next line is tried.
      const auto total = platform::parse_plus_decimal_u64(fields[1]);
      const auto used = platform::parse_plus_decimal_u64(fields[2]);
      // Blocks of 1024 bytes; a count too large for bytes is no figure.
      if (total && used && *total <= UINT64_MAX / 1024 && *used <= UINT64_MAX / 1024) {
        disk = {*total * 1024, *used * 1024};
      }
    }
  }
  if (!memory || !disk) return std::nullopt;
  // The pairs hold total before used, while the record takes used first, hence second before
  // first.
  return MachineResourceUsage{memory->second, memory->first, disk->second, disk->first};
}

std::string managed_engine_first_start_text(const VmResources& resources, bool podman_machine) {
  if (!podman_machine) {
    return "colima start --cpu " + std::to_string(resources.cpus) + " --memory " +
           std::to_string(resources.memory_gib) + " --disk " + std::to_string(resources.disk_gib);
  }
  // The memory flag is in MiB here. The product is formed in 64 bits because 4194304 GiB times
  // 1024 is 4294967296, which would wrap to 0 in 32 bits.
  return "podman machine init --cpus " + std::to_string(resources.cpus) + " --memory " +
         std::to_string(static_cast<std::uint64_t>(resources.memory_gib) * 1024) + " --disk-size " +
         std::to_string(resources.disk_gib) + " && podman machine start";
}

VmResources default_vm_resources(std::optional<unsigned> processor_count) {
  // For example, 7 processors give 3, while 1 gives 0 and is raised to 2.
  const unsigned half = processor_count ? *processor_count / 2 : 2;
  return VmResources{.cpus = half < 2 ? 2 : half, .memory_gib = 4, .disk_gib = 100};
}

VmResources default_vm_resources() {
  cpu_set_t offered;
  CPU_ZERO(&offered);
  // The call can fail, for instance when the kernel's processor mask is larger than cpu_set_t; the
  // count is then unknown and the result has 2 cpus.
  if (::sched_getaffinity(0, sizeof(offered), &offered) != 0) return default_vm_resources(std::nullopt);
  return default_vm_resources(static_cast<unsigned>(CPU_COUNT(&offered)));
}

}  // namespace tidewharf::core::managed_engine
