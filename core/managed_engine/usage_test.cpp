/*
 * Checks the usage parser against sample output of free and df, then against variations that must
 * still parse and ones that must give nothing. The second test pins the exact command texts and
 * the processor rule. No VM or process is needed, since the functions take plain values; only the
 * last check depends on the host.
 */
#include "core/managed_engine/usage.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::managed_engine {
namespace {

// The heading and the "Swap:" line are kept on purpose: the parser has to pass over both and take
// only the first two numbers after "Mem:".
constexpr std::string_view kFree =
    "               total        used        free      shared  buff/cache   available\n"
    "Mem:      8326131712  1218543616  5420138496     1183744  1687449600  6856253440\n"
    "Swap:              0           0           0\n";
constexpr std::string_view kDf =
    "Filesystem     1024-blocks    Used Available Capacity Mounted on\n"
    "/dev/vda1         61611820 4206948  54242672       8% /\n";

// Both parts must end in a newline, or the disk marker would join the last memory line and not be
// recognised.
std::string usage_output(std::string_view mem, std::string_view disk) {
  return "===MEM===\n" + std::string(mem) + "===DISK===\n" + std::string(disk);
}

TEST(MachineUsage, ReadsTheScriptOutput) {
  // The order is memory used, memory total, disk used, disk total. The disk figures are df's block
  // counts times 1024.
  const MachineResourceUsage expected{1218543616u, 8326131712u, 4206948ull * 1024, 61611820ull * 1024};
  EXPECT_EQ(parse_machine_resource_usage(usage_output(kFree, kDf)), expected);
  // Lines are trimmed (markers too) and carriage returns go with the blanks.
  EXPECT_EQ(parse_machine_resource_usage("banner\r\n  ===MEM===  \r\nMem: +8326131712 1218543616\r\n ===DISK===\r\n" +
                                         std::string(kDf)),
            expected);
  // A later readable "Mem:" line replaces the first; the first disk line wins.
  EXPECT_EQ(parse_machine_resource_usage("===MEM===\nMem: 1 2\nMem: x y\nMem: 3 4\n===DISK===\nfs 10 20\nfs 30 40\n"),
            (MachineResourceUsage{4, 3, 20 * 1024, 10 * 1024}));

  // These outputs lack one usable half or both, and a single missing half is enough for no result.
  // With the lower-case marker, for example, the section is still None when the "Mem:" line comes,
  // so memory is never set although the disk part is good.
  const std::string none[] = {
      "===MEM===\n" + std::string(kFree),                     // no disk section
      usage_output(kFree, "Filesystem 1024-blocks Used\n"),   // df header only
      usage_output(kFree, "/dev/vda1 big small 1 /\n"),        // non-numeric fields
      usage_output("Mem: 8326131712\n", kDf),                  // a single number
      usage_output("Mem: total used\n", kDf),                  // non-numeric memory
      "===mem===\n" + std::string(kFree) + "===DISK===\n" + std::string(kDf),  // a lower-case marker
      "Mem: 1 2\nfs 10 20\n",                                  // no markers at all
      usage_output("Mem: -1 2\n", kDf),
  };
  for (const auto& output : none) EXPECT_EQ(parse_machine_resource_usage(output), std::nullopt) << output;
}

TEST(MachineUsage, FirstStartTextsAndDefaults) {
  EXPECT_EQ(managed_engine_first_start_text({2, 4, 100}, false), "colima start --cpu 2 --memory 4 --disk 100");
  EXPECT_EQ(managed_engine_first_start_text({2, 4, 100}, true),
            "podman machine init --cpus 2 --memory 4096 --disk-size 100 && podman machine start");
  // The largest 32-bit memory size shows that the conversion to MiB does not wrap, and the disk
  // size of 0 that no minimum is applied when the text is built.
  EXPECT_EQ(managed_engine_first_start_text({1, 4294967295u, 0}, true),
            "podman machine init --cpus 1 --memory 4398046510080 --disk-size 0 && podman machine start");

  // Pairs of processor count and expected cpus: 3 and 7 cover rounding down, 1 the lower bound,
  // and the empty count the fallback.
  const std::pair<std::optional<unsigned>, std::uint32_t> cpus[] = {
      {16, 8}, {2, 2}, {3, 2}, {6, 3}, {1, 2}, {std::nullopt, 2}, {7, 3}};
  for (const auto& [count, expected] : cpus) {
    EXPECT_EQ(default_vm_resources(count), (VmResources{expected, 4, 100})) << count.value_or(0);
  }
  // The host's processor count varies, so only the lower bound can be checked.
  EXPECT_GE(default_vm_resources().cpus, 2u);
}

}  // namespace
}  // namespace tidewharf::core::managed_engine
