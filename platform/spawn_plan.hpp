#pragma once

// Every child start of the programs goes through spawn_child: what the child
// begins with is written down as a plan, and one start carries it out, so
// each child gets the same state whatever asked for it.

#include <sys/types.h>

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tidewharf::platform {

// Where one of the child's standard streams comes from: a file opened with
// `flags` (and `mode` when it is created), or else the descriptor
// `descriptor` as it stands in the child at that point. The streams are set
// up in order, so standard error may name descriptor 1 to share the
// standard output just set up.
struct StreamSource {
  std::optional<std::string> path;
  int flags = 0;
  mode_t mode = 0;
  int descriptor = -1;

  static StreamSource file(std::string path, int flags, mode_t mode = 0);
  static StreamSource duplicate(int descriptor);
};

// A process group of the child's own, or a session (and so a group) of its
// own as well.
enum class ChildGrouping { NewGroup, NewSession };

struct SpawnPlan {
  // The program run, as given: no PATH search (program_to_start does that).
  std::filesystem::path program;
  // The program as its caller named it, for the failure's text.
  std::string name;
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> env;   // the whole environment, "NAME=value"
  std::array<StreamSource, 3> streams;
  ChildGrouping grouping = ChildGrouping::NewGroup;
  std::optional<std::filesystem::path> working_dir;
};

// Our environment with `extra` set (or replaced) on top of it, as
// "NAME=value" entries.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra);

// Starts the plan's child and returns its pid. The child begins with only
// its three standard descriptors, in its group or session, in its folder,
// with nothing blocked and every signal we catch, and SIGPIPE, SIGINT and
// SIGTERM whatever we do with them, at their defaults, and with the
// descriptor limit the program started with (inherited_descriptor_limit).
// Throws std::system_error with the system's reason for the step that
// failed ("cannot start <name>"); a child that could not run its program is
// reaped before.
pid_t spawn_child(SpawnPlan plan);

}  // namespace tidewharf::platform
