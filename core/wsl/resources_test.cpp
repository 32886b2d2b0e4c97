#include "core/wsl/resources.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::wsl {
namespace {

using ipc::WslProcess;
using ipc::WslResourceUsage;

const WslResourceUsage kDefaults{0, 0, "0", "0", "0%", {}};

WslResourceUsage usage_with(std::uint64_t total, std::uint64_t used, std::string disk_total = "0",
                            std::string disk_used = "0", std::string percent = "0%",
                            std::vector<WslProcess> processes = {}) {
  return {total, used, std::move(disk_total), std::move(disk_used), std::move(percent), std::move(processes)};
}

TEST(WslResources, ParserTable) {
  const std::string full =
      "===MEM===\n"
      "               total        used        free      shared  buff/cache   available\n"
      "Mem:            7937        1203        5123           3        1610        6490\n"
      "Swap:           2048           0        2048\n"
      "===DISK===\n"
      "Filesystem      Size  Used Avail Use% Mounted on\n"
      "/dev/sdc       1007G  4.2G  952G   1% /\n"
      "===PS===\n"
      "dockerd           123  81236\n"
      "containerd         98  40112\n";
  struct Case {
    std::string name;
    std::string text;
    WslResourceUsage expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", kDefaults},
      {"full", full,
       usage_with(7937, 1203, "1007G", "4.2G", "1%",
                  {{"dockerd", "123", "81236"}, {"containerd", "98", "40112"}})},
      {"carriage returns", "===MEM===\r\nMem: 10 5\r\n", usage_with(10, 5)},
      {"Mem with total only", "===MEM===\nMem: 512\n", usage_with(512, 0)},
      {"bad figures", "===MEM===\nMem: -5 1x\n", usage_with(0, 0)},
      {"plus sign", "===MEM===\nMem: +64 +\n", usage_with(64, 0)},
      {"overflow", "===MEM===\nMem: 18446744073709551616 18446744073709551615\n",
       usage_with(0, 18446744073709551615ull)},
      {"later Mem wins", "===MEM===\nMem: 1 1\nMem: 2 2\n", usage_with(2, 2)},
      {"last disk line decides", "===DISK===\nhead\na 10G 2G 8G 20% /\nb 20G 3G 17G 15% /\n",
       usage_with(0, 0, "20G", "3G", "15%")},
      {"short last disk line", "===DISK===\nhead\na 10G 2G 8G 20% /\nonly\n", kDefaults},
      {"heading again after a second marker", "===DISK===\nhead\n===DISK===\nhead2\na 1G 0 1G 0% /\n",
       usage_with(0, 0, "1G", "0", "0%")},
      {"outside their sections", "Mem: 9 9\nproc 1 2\n===PS===\nMem: 3 3\n",
       usage_with(0, 0, "0", "0", "0%", {{"Mem:", "3", "3"}})},
      {"short process line skipped; extra fields ignored", "===PS===\nsh 5\nsh 6 7 8\n",
       usage_with(0, 0, "0", "0", "0%", {{"sh", "6", "7"}})},
      {"blank in a name shifts fields", "===PS===\nWeb Content 12 300\n",
       usage_with(0, 0, "0", "0", "0%", {{"Web", "Content", "12"}})},
      {"markers with white space", "  ===MEM===  \nMem: 4 3\n", usage_with(4, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_wsl_resource_usage_output(c.text), c.expected);
  }
}

}  // namespace
}  // namespace tidewharf::core::wsl
