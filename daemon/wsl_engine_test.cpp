#include "daemon/wsl_engine.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/paths.hpp"

namespace tidewharf::daemon {
namespace {

TEST(WslRootfs, FirstExistingPlaceWins) {
  testing::TempDir dir;
  const auto exe_dir = dir / "bin";
  const auto data = dir / "data";
  std::filesystem::create_directories(exe_dir / "resources");
  std::filesystem::create_directories(data / "resources");
  const auto chosen = dir / "chosen.tar.gz";
  std::ofstream(chosen) << "x";
  EXPECT_EQ(locate_alpine_rootfs(chosen.string(), exe_dir / "tidewharf-daemon", data), chosen);

  std::ofstream(exe_dir / "resources" / "alpine-rootfs.tar.gz") << "x";
  EXPECT_EQ(locate_alpine_rootfs((dir / "missing").string(), exe_dir / "tidewharf-daemon", data),
            exe_dir / "resources" / "alpine-rootfs.tar.gz");

  std::filesystem::remove(exe_dir / "resources" / "alpine-rootfs.tar.gz");
  try {
    locate_alpine_rootfs(std::nullopt, exe_dir / "tidewharf-daemon", data);
    ADD_FAILURE() << "found an archive that is not there";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "alpine-rootfs.tar.gz was not found in TIDEWHARF_WSL_ROOTFS, daemon resources, or app data resources");
  }
  const auto runtime = new_daemon_wsl_runtime(data);
  EXPECT_EQ(runtime.config().rootfs_path, data / "resources" / "alpine-rootfs.tar.gz") << "the daemon starts all the same";
  EXPECT_EQ(runtime.config().data_dir, data);
}

}  // namespace
}  // namespace tidewharf::daemon
