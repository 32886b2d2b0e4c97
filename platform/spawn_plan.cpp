#include "platform/spawn_plan.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include "platform/descriptor_limit.hpp"

extern char** environ;

// The child runs in our memory until its exec, so it must not touch what
// the sanitizers keep (their shadow memory, their locks, their allocator):
// its code is left uninstrumented and calls the system directly, never a
// library function they intercept.
#define TIDEWHARF_SPAWNED_CHILD_CODE __attribute__((no_sanitize("address", "undefined")))

namespace tidewharf::platform {

StreamSource StreamSource::file(std::string path, int flags, mode_t mode) {
  return StreamSource{.path = std::move(path), .flags = flags, .mode = mode};
}

StreamSource StreamSource::duplicate(int descriptor) {
  return StreamSource{.descriptor = descriptor};
}

std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos && extra.count(entry.substr(0, eq)) != 0) continue;
    out.push_back(std::move(entry));
  }
  for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
  return out;
}

namespace {

// The signal action as the kernel's rt_sigaction takes it (x86-64 and
// arm64 alike): the C library's own struct differs.
struct KernelSignalAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};

// Signals 1 to 64, one bit each, as the kernel's calls take a set.
constexpr std::size_t kKernelSignalSetBytes = sizeof(std::uint64_t);
constexpr int kLastSignal = 64;

// What the child reads, all of it laid out by the parent before the start,
// so the child allocates nothing; it writes only `error`.
struct ChildStart {
  struct Stream {
    const char* path;  // null: duplicate `descriptor`
    int flags;
    mode_t mode;
    int descriptor;
  };
  const char* program;
  char* const* argv;
  char* const* envp;
  Stream streams[3];
  bool new_session;
  const char* working_dir;  // null: ours
  bool set_limit;
  struct {
    std::uint64_t soft, hard;
  } limit;    // as prlimit64 takes it
  int error;  // the errno of the step that failed; 0 while none has
};

TIDEWHARF_SPAWNED_CHILD_CODE bool always_default(int sig) {
  return sig == SIGPIPE || sig == SIGINT || sig == SIGTERM;
}

// A caught signal arriving between the unblocking and the exec would run
// our handler in the child, on our memory: every caught signal goes back to
// its default first. Ignored ones stay ignored, as across an exec.
TIDEWHARF_SPAWNED_CHILD_CODE void reset_signal_handlers() {
  for (int sig = 1; sig <= kLastSignal; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    if (!always_default(sig)) {
      KernelSignalAction current;
      if (::syscall(SYS_rt_sigaction, sig, nullptr, &current, kKernelSignalSetBytes) != 0) continue;
      if (current.handler == SIG_DFL || current.handler == SIG_IGN) continue;
    }
    KernelSignalAction fallback;
    fallback.handler = SIG_DFL;
    fallback.flags = 0;
    fallback.restorer = nullptr;
    fallback.mask = 0;
    ::syscall(SYS_rt_sigaction, sig, &fallback, nullptr, kKernelSignalSetBytes);
  }
}

TIDEWHARF_SPAWNED_CHILD_CODE bool set_up_stream(const ChildStart::Stream& stream, int target) {
  if (stream.path != nullptr) {
    const long fd = ::syscall(SYS_openat, AT_FDCWD, stream.path, stream.flags, stream.mode);
    if (fd < 0) return false;
    if (fd == target) return true;
    if (::syscall(SYS_dup3, fd, target, 0) < 0) return false;
    ::syscall(SYS_close, fd);
    return true;
  }
  // A descriptor that already is the target keeps it across the exec.
  if (stream.descriptor == target) return ::syscall(SYS_fcntl, target, F_SETFD, 0UL) == 0;
  return ::syscall(SYS_dup3, stream.descriptor, target, 0) >= 0;
}

// A directory entry as the kernel's getdents64 lays it out.
struct KernelDirectoryEntry {
  std::uint64_t inode;
  std::int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// The descriptor a /proc/self/fd entry names; -1 for "." and "..".
TIDEWHARF_SPAWNED_CHILD_CODE long descriptor_named(const char* name) {
  if (*name == '\0') return -1;
  long fd = 0;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9' || fd > (1L << 40)) return -1;
    fd = fd * 10 + (*name - '0');
  }
  return fd;
}

// Closes every descriptor from 3 on that /proc/self/fd lists: as many
// closes as there are open descriptors, however high the limit. A pass
// that closed something is followed by another from the start, so an entry
// a pass stepped over is not left open. False when the folder cannot be
// opened or read through: then nothing tells which are open.
TIDEWHARF_SPAWNED_CHILD_CODE bool close_listed_from_three() {
  const long folder =
      ::syscall(SYS_openat, AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  // On the child's stack, which is small: a few dozen entries a read.
  alignas(8) char entries[1024];
  bool read_all = true;
  for (bool closed_some = true; closed_some && read_all;) {
    closed_some = false;
    if (::syscall(SYS_lseek, folder, 0L, SEEK_SET) < 0) {
      read_all = false;
      break;
    }
    for (;;) {
      const long bytes = ::syscall(SYS_getdents64, folder, entries, sizeof entries);
      if (bytes == 0) break;
      if (bytes < 0) {
        read_all = false;
        break;
      }
      for (long at = 0; at < bytes;) {
        const auto* entry = reinterpret_cast<const KernelDirectoryEntry*>(entries + at);
        at += entry->length;
        const long fd = descriptor_named(entry->name);
        if (fd < 3 || fd == folder) continue;
        ::syscall(SYS_close, fd);
        closed_some = true;
      }
    }
  }
  ::syscall(SYS_close, folder);
  return read_all;
}

// Every descriptor from 3 on. Where close_range is missing (a kernel
// before 5.9) or refused (a seccomp filter), the open ones are looked up
// and closed: the programs run at a soft limit of up to a million, and a
// close for every number below it would stall each start. Only without
// /proc is every number up to the limit closed.
TIDEWHARF_SPAWNED_CHILD_CODE void close_from_three() {
  if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
  if (close_listed_from_three()) return;
  struct {
    std::uint64_t soft, hard;
  } limit;
  if (::syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, nullptr, &limit) != 0) limit.soft = 1024;
  for (std::uint64_t fd = 3; fd < limit.soft; ++fd) ::syscall(SYS_close, fd);
}

// The child's whole life until its exec. Returning ends it with 127, the
// exit status of a child that could not run its program.
TIDEWHARF_SPAWNED_CHILD_CODE int run_child(void* argument) {
  ChildStart& start = *static_cast<ChildStart*>(argument);
  reset_signal_handlers();
  const long grouped = start.new_session ? ::syscall(SYS_setsid) : ::syscall(SYS_setpgid, 0, 0);
  bool ok = grouped >= 0;
  for (int target = 0; ok && target < 3; ++target)
    ok = set_up_stream(start.streams[target], target);
  if (ok) close_from_three();
  if (ok && start.working_dir != nullptr) ok = ::syscall(SYS_chdir, start.working_dir) == 0;
  if (ok && start.set_limit)
    ok = ::syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, &start.limit, nullptr) == 0;
  const std::uint64_t nothing = 0;
  if (ok)
    ok = ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &nothing, nullptr, kKernelSignalSetBytes) == 0;
  if (ok) ::syscall(SYS_execve, start.program, start.argv, start.envp);
  // Only a failure comes back here; the parent reads the reason once we
  // end, and a reason of 0 would read as a start.
  const int reason = errno;
  start.error = reason != 0 ? reason : ECHILD;
  return 127;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The child's own stack, with a page below it that faults instead of being
// overrun; unmapped once the child has left our memory.
class ChildStack {
 public:
  static constexpr std::size_t kBytes = 64 * 1024;
  ChildStack() {
    guard_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* base = ::mmap(nullptr, guard_ + kBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED)
      throw std::system_error(errno, std::generic_category(), "map a child's stack");
    base_ = static_cast<char*>(base);
    ::mprotect(base_, guard_, PROT_NONE);
  }
  ~ChildStack() { ::munmap(base_, guard_ + kBytes); }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;
  void* top() const { return base_ + guard_ + kBytes; }

 private:
  char* base_ = nullptr;
  std::size_t guard_ = 0;
};

// Every signal blocked in this thread, glibc's own ones too, until it goes:
// no handler of ours may run in the child before it has reset them.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    const std::uint64_t all = ~std::uint64_t{0};
    if (::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &before_, kKernelSignalSetBytes) != 0) {
      throw std::system_error(errno, std::generic_category(), "block signals for a child start");
    }
  }
  ~AllSignalsBlocked() {
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &before_, nullptr, kKernelSignalSetBytes);
  }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  std::uint64_t before_ = 0;
};

void reap_failed_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// The child shares our memory until its exec (CLONE_VM), and we wait until
// it has left it (CLONE_VFORK), instead of copying our page tables as a
// fork does: a start costs the same however much memory we hold. This is
// how the C library's posix_spawn starts a child; it is done here because
// posix_spawn has no way to give the child a resource limit.
pid_t spawn_child(SpawnPlan plan) {
  auto argv_c = c_strings(plan.argv);
  auto env_c = c_strings(plan.env);
  const std::string program = plan.program.string();
  const std::string working_dir = plan.working_dir ? plan.working_dir->string() : std::string();

  ChildStart start{};
  start.program = program.c_str();
  start.argv = argv_c.data();
  start.envp = env_c.data();
  for (std::size_t i = 0; i < plan.streams.size(); ++i) {
    const StreamSource& source = plan.streams[i];
    start.streams[i] = {source.path ? source.path->c_str() : nullptr, source.flags, source.mode,
                        source.descriptor};
  }
  start.new_session = plan.grouping == ChildGrouping::NewSession;
  start.working_dir = plan.working_dir ? working_dir.c_str() : nullptr;
  if (const auto limit = descriptor_limit_for_children()) {
    start.set_limit = true;
    start.limit.soft = limit->rlim_cur;
    start.limit.hard = limit->rlim_max;
  }

  ChildStack stack;
  pid_t pid = -1;
  int clone_error = 0;
  {
    AllSignalsBlocked blocked;
    pid = ::clone(run_child, stack.top(), CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    clone_error = errno;
  }
  if (pid < 0)
    throw std::system_error(clone_error, std::generic_category(), "cannot start " + plan.name);
  if (start.error != 0) {
    reap_failed_child(pid);
    throw std::system_error(start.error, std::generic_category(), "cannot start " + plan.name);
  }
  return pid;
}

}  // namespace tidewharf::platform

#undef TIDEWHARF_SPAWNED_CHILD_CODE
