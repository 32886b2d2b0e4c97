// A daemon killed in the middle of an image export, and the next daemon
// removing the partial file that export had written beside its target.

#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "core/image/export_journal.hpp"
#include "daemon/local_settings_test_support.hpp"
#include "daemon/spawned_daemon_test_support.hpp"
#include "testing/scripted_engine.hpp"

namespace tidewharf::daemon {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_support::Daemon;
using test_support::eventually;

// The hidden partial files in `dir`, with their sizes.
std::map<std::string, std::uintmax_t> partial_files(const fs::path& dir) {
  std::map<std::string, std::uintmax_t> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".") && name.ends_with(".part")) out[name] = fs::file_size(entry.path());
  }
  return out;
}

TEST(InterruptedExport, TheNextDaemonRemovesThePartialFileAKilledExportLeft) {
  testing::TempDir dir{"tw-exrec"};
  // The engine sends more than a batch of the archive, then holds the
  // connection as a large export would.
  testing::ScriptedEngine scripted(
      {{"GET /images/big/get", {200, std::string(3 * 1024 * 1024, 'e'), 512 * 1024 * 1024, true}}});
  test_support::write_local_engine_settings(dir.path(), scripted.socket_path());
  const fs::path out = dir / "out";
  fs::create_directories(out);
  const fs::path target = out / "image.tar";
  { std::ofstream(target) << "the user's earlier archive"; }
  const std::map<std::string, std::optional<std::string>> env = {{"TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS", "3600000"}};
  const fs::path journal = core::image::daemon_export_journal_dir(dir.path());

  {
    Daemon first(dir.path(), env, dir / "stderr-1");
    const auto client = test_support::served_client(dir.path(), first);
    const Json body = {{"image", "big"}, {"savePath", target.string()}};
    auto call = std::async(std::launch::async, [&] { return test_support::curl_post(client, "/v1/call/export_image", body); });
    ASSERT_TRUE(eventually([&] {
      const auto partial = partial_files(out);
      return partial.size() == 1 && partial.begin()->second >= 2u * 1024 * 1024;
    })) << first.stderr_text();
    ::kill(first.pid(), SIGKILL);
    first.wait_exit();
    call.get();
  }
  ASSERT_EQ(partial_files(out).size(), 1u);
  ASSERT_FALSE(fs::is_empty(journal));

  Daemon second(dir.path(), env, dir / "stderr-2");
  test_support::served_client(dir.path(), second);
  // Gone before the daemon serves; the user's file as it was.
  EXPECT_TRUE(partial_files(out).empty()) << second.stderr_text();
  EXPECT_TRUE(fs::is_empty(journal));
  EXPECT_EQ(testing::read_file(target), "the user's earlier archive");
  EXPECT_NE(second.stderr_text().find("removed its partial file " + out.string() + "/.image.tar."), std::string::npos)
      << second.stderr_text();
  second.signal(SIGTERM);
  EXPECT_EQ(second.wait_exit(), 0);
}

}  // namespace
}  // namespace tidewharf::daemon
