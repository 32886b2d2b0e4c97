#pragma once

// Machine-engine support without any process: the reader of what the usage
// script prints inside the VM, the first-start command text and the
// default VM sizes.

#include <optional>
#include <string>
#include <string_view>

#include "core/managed_engine/records.hpp"

namespace tidewharf::core::managed_engine {

// The script the usage probe runs inside the VM (50 characters).
inline constexpr std::string_view kUsageScript = "echo ===MEM===; free -b; echo ===DISK===; df -Pk /";

// Memory from the last readable "Mem:" line after "===MEM===" (total, then
// used, in bytes); disk from the first line after "===DISK===" whose second
// and third fields are numbers (1024-byte blocks). Lines are trimmed; none
// unless both were found.
std::optional<MachineResourceUsage> parse_machine_resource_usage(std::string_view output);

// "colima start --cpu C --memory M --disk D", or "podman machine init
// --cpus C --memory M*1024 --disk-size D && podman machine start".
std::string managed_engine_first_start_text(const VmResources& resources, bool podman_machine);

// cpus half of `processor_count` rounded down, at least 2 (2 when the count
// is unknown); 4 GiB of memory; 100 GiB of disk.
VmResources default_vm_resources(std::optional<unsigned> processor_count);
// The same with the processors this process may use.
VmResources default_vm_resources();

}  // namespace tidewharf::core::managed_engine
