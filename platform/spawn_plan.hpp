#pragma once

// What every child start through posix_spawn shares: the attributes and file
// actions (released however the start ends), the environment handed over,
// and the signal state a child begins with.

#include <spawn.h>

#include <map>
#include <string>
#include <vector>

namespace tidewharf::platform {

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Our environment with `extra` set (or replaced) on top of it, as
// "NAME=value" entries.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra);

// Pointers to the strings' bytes, then a null: an argv or envp.
std::vector<char*> c_strings(std::vector<std::string>& strings);

// Sets the attribute flags `flags` together with a child signal state of
// its own: nothing blocked, and SIGPIPE, SIGINT and SIGTERM at their
// defaults whatever we do with them.
void set_child_signal_state(SpawnSetup& setup, short flags);

}  // namespace tidewharf::platform
