#include "core/wsl/rows.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::wsl {
namespace {

constexpr std::string_view kName = "tidewharf-backend";

TEST(WslRows, QuietListing) {
  struct Case {
    std::string text;
    bool listed;
  } cases[] = {
      {"Ubuntu\ntidewharf-backend\n", true},
      {"Ubuntu\r\n  TIDEWHARF-Backend  \r\n", true},
      {"tidewharf-backend-old\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(wsl_quiet_list_names(c.text, kName), c.listed) << c.text;
}

TEST(WslRows, VerboseListingQuickCheckMatchesAnywhereInTheLine) {
  EXPECT_TRUE(wsl_verbose_list_says_running("  NAME STATE VERSION\r\n* TideWharf-Backend Running 2\r\n", kName));
  EXPECT_TRUE(wsl_verbose_list_says_running("  tidewharf-backend-old    Running 2\n", kName));
  EXPECT_FALSE(wsl_verbose_list_says_running("  tidewharf-backend Stopped 2\n  Ubuntu Running 2\n", kName));
}

TEST(WslRows, DistroStateByColumns) {
  const std::string header = "  NAME                   STATE           VERSION\r\n";
  struct Case {
    std::string text;
    WslListState state;
  } cases[] = {
      {header + "* Ubuntu Running 2\r\n  tidewharf-backend Stopped 2\r\n", WslListState::Stopped},
      {"* TIDEWHARF-BACKEND Running 2\n", WslListState::Running},
      {"**tidewharf-backend running 2\n", WslListState::Running},
      {"  tidewharf-backend Installing 2\n", WslListState::Undetermined},
      {"  tidewharf-backend\n", WslListState::Undetermined},
      {"  tidewharf-backend-old Running 2\n", WslListState::NotListed},
      {header, WslListState::NotListed},
      {"", WslListState::NotListed},
      {"  tidewharf-backend Stopped 2\n  tidewharf-backend Running 2\n", WslListState::Stopped},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_wsl_distro_state(c.text, kName), c.state) << c.text;
}

}  // namespace
}  // namespace tidewharf::core::wsl
