#pragma once

// How much memory and disk the engine's distro uses and its largest
// processes, from one script run inside it.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/wsl/runtime.hpp"
#include "ipc_types/wsl.hpp"

namespace tidewharf::core::wsl {

// free, df and ps, each after a marker line.
extern const std::string kResourceProbeScript;

// Never fails: what the text lacks keeps its default (0, "0", "0%", no processes).
ipc::WslResourceUsage parse_wsl_resource_usage_output(std::string_view text);

// A script that exits non-zero gives the default record. Throws the runner's
// failures.
boost::asio::awaitable<ipc::WslResourceUsage> probe_wsl_resource_usage(const WslRuntime& runtime);

}  // namespace tidewharf::core::wsl
