#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tidewharf::platform {

struct DetachedSpawn {
  std::vector<std::string> argv;  // argv[0] is the executable path (searched on PATH if bare)
  // Variables set (or replaced) in the child's environment on top of ours.
  std::map<std::string, std::string> env;
  // Where the child's standard output and error go; /dev/null when unset.
  std::optional<std::filesystem::path> output_file;
  std::optional<std::filesystem::path> working_dir;
};

// In a forked child before it runs its program: closes every descriptor but
// the standard three and those in `keep` (sorted), so a child never holds
// the daemon's sockets or another run's pipes, and a tool's background
// leftovers cannot keep a caller waiting for a pipe's end. Allocates
// nothing, as a forked child of a threaded program must not.
void close_inherited_descriptors(std::span<const int> keep);

// Starts a window-less child in a session and process group of its own (so it
// outlives our terminal and can be ended as a tree), with standard input from
// /dev/null. Returns its pid. Throws std::system_error when it cannot start.
pid_t spawn_detached(const DetachedSpawn& spawn);

// Starts the daemon executable detached, with no arguments, our environment
// and TIDEWHARF_APP_DATA_DIR set to the data folder, so the daemon serves
// that folder whatever the caller's environment says. Returns its pid.
// Throws std::system_error when it cannot start.
pid_t spawn_daemon_detached(const std::filesystem::path& executable, const std::filesystem::path& data_dir);

// The running program's own executable; none when the system does not say.
std::optional<std::filesystem::path> own_executable_path();

// Ends a child started by spawn_detached together with everything it started:
// SIGKILL to its process group. Returns false when no such group exists.
bool kill_process_tree(pid_t pid);

// The executable a running process was started from, as the system
// reports it (the target of /proc/PID/exe); none when the process does not
// exist or is not ours to look at.
std::optional<std::string> process_executable(pid_t pid);

// True when the process leads its own process group, so that killing the
// group ends the process and what it started, nothing else.
bool leads_process_group(pid_t pid);

// True while the process exists and has not exited (a zombie counts as gone).
bool process_alive(pid_t pid);

// Collects the exit of a child of ours without blocking; true once it has exited.
bool reap_child(pid_t pid);

}  // namespace tidewharf::platform
