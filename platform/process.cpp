/*
 * Starts detached children and later inspects, ends or reaps them by pid. A spawn is described as
 * a SpawnPlan and handed to spawn_child; the new session it asks for makes the child's pid its
 * group id too, which kill_process_tree relies on. The queries read /proc or probe with signals
 * and keep no state between calls.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/program_search.hpp"
#include "platform/spawn_plan.hpp"

namespace tidewharf::platform {
namespace {

// Closes [first, last]; a kernel without close_range gets one close each.
void close_descriptor_range(unsigned first, unsigned last) {
  if (first > last) return;
  if (::syscall(SYS_close_range, first, last, 0) == 0) return;
  struct rlimit limit {};
  // Without this bound the last range, which ends at ~0U, would mean billions of close calls.
  const rlim_t open_max = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
  for (rlim_t fd = first; fd <= last && fd < open_max; ++fd) ::close(static_cast<int>(fd));
}

}  // namespace

void close_inherited_descriptors(std::span<const int> keep) {
  // Closes the gaps between kept descriptors: keep {5, 8} closes 3 to 4, 6 to 7 and 9 upwards. The
  // standard three, negatives and duplicates fall below next and are skipped; an unsorted list
  // would lose later, smaller entries.
  unsigned next = 3;
  for (const int fd : keep) {
    if (fd < 0 || static_cast<unsigned>(fd) < next) continue;
    if (static_cast<unsigned>(fd) > next) close_descriptor_range(next, static_cast<unsigned>(fd) - 1);
    next = static_cast<unsigned>(fd) + 1;
  }
  close_descriptor_range(next, ~0U);
}

pid_t spawn_detached(const DetachedSpawn& spawn) {
  if (spawn.argv.empty()) throw std::system_error(EINVAL, std::generic_category(), "empty argv");
  SpawnPlan plan{.program = program_to_start(spawn.argv[0]), .name = spawn.argv[0], .argv = spawn.argv};
  plan.env = merged_environment(spawn.env);
  plan.streams = {StreamSource::file("/dev/null", O_RDONLY),
                  StreamSource::file(spawn.output_file ? spawn.output_file->string() : "/dev/null",
                                     O_WRONLY | O_CREAT | O_APPEND, 0600),
                  StreamSource::duplicate(1)};
  // A new session makes the child the leader of a new process group as well.
  plan.grouping = ChildGrouping::NewSession;
  plan.working_dir = spawn.working_dir;
  return spawn_child(std::move(plan));
}

bool kill_process_tree(pid_t pid) {
  // Zero and negative pids address groups in kill(2), and -1 addresses every process we may
  // signal.
  if (pid <= 1) return false;
  pid_t group = ::getpgid(pid);
  if (group < 0) group = pid;  // already gone: its group may still hold children
  if (group == ::getpgrp()) {
    // Never our own group: that would end us too.
    return ::kill(pid, SIGKILL) == 0;
  }
  return ::kill(-group, SIGKILL) == 0;
}

std::optional<std::string> process_executable(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::error_code ec;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return std::nullopt;
  return target.string();
}

// A missing process gives -1 from getpgid, which never equals a pid above 1.
bool leads_process_group(pid_t pid) { return pid > 1 && ::getpgid(pid) == pid; }

bool process_alive(pid_t pid) {
  if (pid <= 0) return false;
  // Only ESRCH means gone; EPERM still proves that the process exists.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The command name stands in parentheses and may contain some itself, so the last one counts: in
  // "42 (a) b) S 1" the state is S.
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  char state = line[close + 2];
  return state != 'Z' && state != 'X';
}

bool reap_child(pid_t pid) {
  int status = 0;
  pid_t r = ::waitpid(pid, &status, WNOHANG);
  // ECHILD counts as exited, as when the child was already collected; a result of 0 means it still
  // runs.
  return r == pid || (r < 0 && errno == ECHILD);
}

pid_t spawn_daemon_detached(const std::filesystem::path& executable, const std::filesystem::path& data_dir) {
  DetachedSpawn spawn;
  spawn.argv = {executable.string()};
  spawn.env["TIDEWHARF_APP_DATA_DIR"] = data_dir.string();
  return spawn_detached(spawn);
}

std::optional<std::filesystem::path> own_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

}  // namespace tidewharf::platform
