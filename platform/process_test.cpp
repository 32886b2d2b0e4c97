/*
 * Starts real shell commands and checks what the system then reports about them. A started child
 * runs at its own pace, so the tests poll: they wait for it to end or to write its file before
 * they judge the result.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "testing/paths.hpp"

namespace tidewharf::platform {
namespace {

using namespace std::chrono_literals;

// Polls until the condition holds or five seconds pass.
template <typename F>
bool eventually(F condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

pid_t read_pid(const std::filesystem::path& file) {
  pid_t pid = 0;
  // The file may be missing or still empty when first opened, so each poll opens it afresh. After
  // a timeout the pid stays 0, which the caller's check rejects.
  eventually([&] {
    std::ifstream in(file);
    return static_cast<bool>(in >> pid) && pid > 0;
  });
  return pid;
}

TEST(Process, DetachedChildRunsInItsOwnSessionWithOurEnvironmentAdded) {
  testing::TempDir tmp;
  auto out = tmp / "out.txt";
  pid_t pid = spawn_detached({.argv = {"sh", "-c", "echo \"$TW_PROBE\"; ps -o sid= -p $$"},
                              .env = {{"TW_PROBE", "hello"}},
                              .output_file = out});
  ASSERT_TRUE(eventually([&] { return reap_child(pid); }));
  std::string text = testing::read_file(out);
  // "hello\n" is six characters; the rest is the session id from ps, whose leading blanks stoi
  // skips.
  EXPECT_EQ(text.substr(0, 6), "hello\n");
  EXPECT_EQ(std::stoi(text.substr(6)), pid) << "the child should lead its own session";
}

TEST(Process, KillTreeEndsTheChildAndItsGrandchild) {
  testing::TempDir tmp;
  auto grandchild_file = tmp / "grandchild.pid";
  pid_t child = spawn_detached(
      {.argv = {"sh", "-c", "sleep 300 & echo $! > '" + grandchild_file.string() + "'; wait"}});
  pid_t grandchild = read_pid(grandchild_file);
  ASSERT_GT(grandchild, 0);
  ASSERT_TRUE(process_alive(child));
  ASSERT_TRUE(process_alive(grandchild));

  EXPECT_TRUE(kill_process_tree(child));
  EXPECT_TRUE(eventually([&] {
    // A killed child stays a zombie until its parent reaps it, so each poll tries that first.
    reap_child(child);
    return !process_alive(child) && !process_alive(grandchild);
  }));
}

TEST(Process, StartFailuresAndMissingProcesses) {
  EXPECT_THROW(spawn_detached({.argv = {"/no/such/program"}}), std::system_error);
  EXPECT_THROW(spawn_detached({.argv = {}}), std::system_error);
  EXPECT_FALSE(process_alive(0));
  EXPECT_FALSE(kill_process_tree(1)) << "never signal init";
  EXPECT_TRUE(process_alive(::getpid()));
}

}  // namespace
}  // namespace tidewharf::platform
