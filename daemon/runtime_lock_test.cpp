#include "daemon/runtime_lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "daemon/daemon_error.hpp"
#include "daemon/discovery.hpp"
#include "testing/paths.hpp"

namespace tidewharf::daemon {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The id of a process that has ended (and been reaped).
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

void make_old(const fs::path& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST(RuntimeLock, CreatesTheFileWithOurPidAndDeletesItOnRelease) {
  testing::TempDir dir("tw-lock");
  const auto path = runtime_lock_path(dir.path() / "nested");
  {
    RuntimeLock lock = acquire_runtime_lock(path);
    EXPECT_EQ(testing::read_file(path), std::to_string(::getpid()) + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(RuntimeLock, LiveOwnerRefusesAndTouchesNothing) {
  testing::TempDir dir("tw-lock");
  const auto path = runtime_lock_path(dir.path());
  const std::string content = std::to_string(::getppid()) + "\n";
  write(path, content);
  write(discovery_file_path(dir.path()), "{}");
  try {
    acquire_runtime_lock(path);
    ADD_FAILURE() << "took a live daemon's lock";
  } catch (const DaemonError& e) {
    EXPECT_EQ(e.report(), "tidewharf daemon already running");
  }
  EXPECT_EQ(testing::read_file(path), content);
  EXPECT_TRUE(fs::exists(discovery_file_path(dir.path())));
}

TEST(RuntimeLock, StaleLocksAreReplacedWithTheDiscoveryFileBesideThem) {
  struct Case {
    std::string name;
    std::string content;
    bool old;
  };
  const Case cases[] = {
      {"dead pid with spaces and CRLF", " " + std::to_string(dead_pid()) + " \r\n", false},
      {"our own pid left from an earlier process", std::to_string(::getpid()), false},
      {"letters", "daemon", true},
      {"negative", "-12", true},
      {"above 32 bits", "4294967296", true},
      {"empty", "", true},
      {"empty and young: stale once it stays empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir("tw-lock");
    const auto path = runtime_lock_path(dir.path());
    write(path, c.content);
    if (c.old) make_old(path);
    write(discovery_file_path(dir.path()), "{}");
    RuntimeLock lock = acquire_runtime_lock(path);
    EXPECT_EQ(testing::read_file(path), std::to_string(::getpid()) + "\n");
    EXPECT_FALSE(fs::exists(discovery_file_path(dir.path())));
  }
}

TEST(RuntimeLock, UncreatableParentIsReported) {
  testing::TempDir dir("tw-lock");
  write(dir / "file", "x");
  try {
    acquire_runtime_lock(dir / "file" / "sub" / "daemon.lock");
    ADD_FAILURE() << "created a lock under a file";
  } catch (const DaemonError& e) {
    EXPECT_EQ(e.message(), "failed to create runtime lock parent " + (dir / "file" / "sub").string());
    EXPECT_EQ(e.causes().size(), 1u);
  }
}

TEST(AppDataDir, IsCreatedOwnerOnlyOrReported) {
  testing::TempDir dir("tw-lock");
  ensure_app_data_dir(dir / "a" / "b");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a" / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NO_THROW(ensure_app_data_dir(""));

  write(dir / "file", "x");
  try {
    ensure_app_data_dir(dir / "file" / "data");
    ADD_FAILURE() << "made a folder under a file";
  } catch (const DaemonError& e) {
    EXPECT_EQ(e.message(), "failed to create app data dir " + (dir / "file" / "data").string());
    EXPECT_EQ(e.causes().size(), 1u);
  }
}

}  // namespace
}  // namespace tidewharf::daemon
