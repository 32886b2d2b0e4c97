#include <gtest/gtest.h>

#include <string>

#include "core/k8s/workload.hpp"

namespace tidewharf::core::k8s {
namespace {

// Reference values of Python 3.11's hash of bytes under PYTHONHASHSEED=0,
// which is SipHash-1-3 with a zero key (as unsigned 64 bits).
TEST(ManualJobName, SipHashMatchesAnIndependentValue) {
  EXPECT_EQ(siphash13_zero_key("abc"), 0xc03bc3a0042630f2ULL);
  EXPECT_EQ(siphash13_zero_key("abcdefgh"), 0x3f7b849c0b8e35eaULL);
  EXPECT_EQ(siphash13_zero_key(std::string("abcdefghi") + static_cast<char>(0xff)),
            0xc8ebc5efcb27092dULL);
}

TEST(ManualJobName, ReducedNamesAndTheirCut) {
  const struct {
    std::string name;
    std::int64_t seconds;
    std::string job;
  } cases[] = {
      {"Nightly_Backup.DB", 1700000000, "nightly-backup-db-manual-1700000000"},
      {"backup.daily", 1700000001, "backup-daily-manual-1700000001"},
      {"--Report--", 5, "report-manual-5"},
      {"___", 5, "cronjob-manual-5"},
      {"", 5, "cronjob-manual-5"},
      {"Caf\xc3\xa9-Sync", 5, "caf-sync-manual-5"},
      // 45 + 1 + 17 = 63 bytes: unchanged.
      {std::string(45, 'a'), 1700000000, std::string(45, 'a') + "-manual-1700000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(manual_job_name(c.name, c.seconds), c.job) << c.name;
}

TEST(ManualJobName, LongNamesCarryTheHashOfTheWholeBase) {
  // Prefixes from Python: format(hash(base + b"\xff") & (2**64 - 1), "016x")[:8].
  const std::string a46(46, 'a');
  EXPECT_EQ(manual_job_name(a46, 1700000000),
            std::string(36, 'a') + "-" + "0e319dd7" + "-manual-1700000000");
  // A hyphen at the cut is dropped before the hash: shorter than 63.
  const std::string hyphen_cut = std::string(35, 'b') + "-" + std::string(20, 'c');
  const std::string cut = manual_job_name(hyphen_cut, 1700000000);
  EXPECT_EQ(cut, std::string(35, 'b') + "-" + "7d473bfa" + "-manual-1700000000");
  EXPECT_EQ(cut.size(), 62u);
  // Same first 36 characters, told apart by the hash.
  EXPECT_NE(manual_job_name(std::string(36, 'x') + "one-more-words", 1),
            manual_job_name(std::string(36, 'x') + "two-more-words", 1));
  EXPECT_EQ(manual_job_name(std::string(60, 'z'), 1700000000).size(), 63u);
}

}  // namespace
}  // namespace tidewharf::core::k8s
