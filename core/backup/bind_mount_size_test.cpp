#include "core/backup/bind_mount_size.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/backup/backup_helper.hpp"
#include "core/container/engine_test_support.hpp"
#include "core/engine/container_calls.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::backup {
namespace {

TEST(BindMountSize, ReadsTheFirstPieceAsAPlainDecimal) {
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"4096\t/data\n", 4096},
      {"+17 /data", 17},
      {"-5\t/data", 0},
      {"+\t/data", 0},
      {"++17", 0},
      {"18446744073709551615\t/data", 18446744073709551615ULL},
      {"18446744073709551616\t/data", 0},
      {"", 0},
      {" \n\t", 0},
      {"\u00a012\t/data", 12},
      {"12k\t/data", 0},
      {"du: cannot read\n4096\t/data", 0},
  };
  for (const auto& [output, size] : cases) EXPECT_EQ(parse_du_size(output), size) << output;
}

// A limit that strikes while the command runs: no output, and the helper
// that had been made is gone by the time the run returns.
TEST(BindMountSize, ALimitCuttingTheCommandRemovesTheHelper) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = container::client_of(engine);
  testing::TempDir dir("tw-bms");
  // How long a helper takes to come up here, so the limit falls in the command.
  const auto begun = std::chrono::steady_clock::now();
  auto quick = testing::run_async(run_in_timed_helper(client, dir.path().string(), {"true"}, std::chrono::seconds(60)));
  ASSERT_TRUE(quick.output) << "a helper must come up for this test";
  const auto up = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);

  auto cut = testing::run_async(run_in_timed_helper(client, dir.path().string(), {"sleep", "60"}, up * 3 + std::chrono::seconds(2)));
  EXPECT_TRUE(cut.timed_out);
  EXPECT_FALSE(cut.output);
  ASSERT_TRUE(cut.helper) << "the limit struck before the helper existed";
  EXPECT_EQ(testing::engine_request(engine, "GET", "/containers/" + *cut.helper + "/json").status, 404);

  // The estimate's own answer when the limit strikes: 0, not an error.
  const std::string name = "tw-bms-" + std::to_string(::getpid());
  container::Removed cleanup{client, {name}};
  nlohmann::json config{{"Image", testing::kTestImage}, {"Cmd", {"true"}}};
  testing::run_async(engine::create_container_raw(client, name, std::nullopt, config));
  EXPECT_EQ(testing::run_async(estimate_bind_mount_size(client, name, dir.path().string(), std::chrono::milliseconds(1))), 0u);
}

}  // namespace
}  // namespace tidewharf::core::backup
