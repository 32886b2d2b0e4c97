#pragma once

// A data folder for tests that start this build's daemon through the
// desktop's bootstrap: every daemon a test adopts is ended with the folder.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "core/rpc/daemon_client.hpp"
#include "gui/daemon_bootstrap.hpp"
#include "platform/process.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::test_support {

class DaemonFolder {
 public:
  DaemonFolder()
      : daemon_bin_("TIDEWHARF_DAEMON_BIN", testing::program_path("tidewharf-daemon").string()),
        app_(std::make_shared<testing::RecordingAppHandle>(dir_.path(), std::nullopt)) {}
  ~DaemonFolder() {
    using namespace std::chrono_literals;
    for (pid_t pid : pids_) {
      platform::kill_process_tree(pid);
      for (int i = 0; i < 200 && !platform::reap_child(pid); ++i) std::this_thread::sleep_for(10ms);
    }
  }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path discovery() const { return dir_ / kDaemonDiscoveryFile; }
  std::shared_ptr<testing::RecordingAppHandle> app() const { return app_; }
  // Remembers the daemon serving now, to end it with the folder.
  void adopt(const core::rpc::DaemonClient& client) { pids_.insert(static_cast<pid_t>(client.endpoint().pid)); }
  void write_discovery(const std::string& text) const { std::ofstream(discovery()) << text; }

 private:
  testing::TempDir dir_{"tw-gui-daemon"};
  testing::ScopedEnv daemon_bin_;
  std::shared_ptr<testing::RecordingAppHandle> app_;
  std::set<pid_t> pids_;
};

}  // namespace tidewharf::gui::test_support
