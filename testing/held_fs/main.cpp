// A small FUSE file system for the tests: every request passes through to
// a backing folder, and the test can hold the flush of a file to disk (its
// FSYNC), to stand in for a disk that takes long or never answers.
//
//   tidewharf-test-held-fs BACKING MOUNTPOINT
//
// Control lines on standard input:
//   hold-next-fsync  the next FSYNC of a file is answered only on "release"
//                    (with its own result), or with EINTR once its caller
//                    is being killed: the kernel then tells the file system
//                    with an INTERRUPT and, until the answer, keeps the
//                    dying thread, and so its process, from ending;
//   release          lets go of what is held.
// Lines on standard output: "ready" once mounted, "held" when a hold
// begins. The end of standard input releases everything, unmounts and ends
// the program.
//
// The held request is answered later, not waited for inside its handler:
// the one serving thread goes on reading requests meanwhile (the
// interruption, and the flushes a dying caller's closes send, which the
// kernel waits for whatever happens). It serves them in a loop of its own
// (rather than fuse_session_loop) so that the control thread can wake it.
// Node ids name paths below the backing folder; a rename moves a file's id
// with it (folders are not renamed by the tests).

#define FUSE_USE_VERSION 34

#include <dirent.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// What the control thread and the serving thread share.
struct Control {
  std::mutex mutex;
  bool armed = false;
  bool release = false;
  bool quit = false;
  // Wakes the serving thread once one of them changed.
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

  void wake_up() {
    const std::uint64_t one = 1;
    static_cast<void>(::write(wake, &one, sizeof one));
  }
};

Control control;

// The FSYNC held, its own result, and whether its caller was interrupted.
// Touched by the serving thread only (the interruption is told on it too,
// while it processes the kernel's INTERRUPT).
struct Held {
  fuse_req_t request = nullptr;
  int error = 0;
  bool interrupted = false;
};

Held held;

// Node ids and the paths below the backing folder they name ("" is the
// root). Touched by the serving thread only.
struct Nodes {
  std::string backing;
  std::map<fuse_ino_t, std::string> paths{{FUSE_ROOT_ID, ""}};
  std::map<std::string, fuse_ino_t> ids{{"", FUSE_ROOT_ID}};
  fuse_ino_t next = FUSE_ROOT_ID + 1;

  std::string path(fuse_ino_t ino) const {
    auto it = paths.find(ino);
    return it == paths.end() ? std::string() : it->second;
  }
  std::string child(fuse_ino_t parent, const char* name) const {
    const std::string base = path(parent);
    return base.empty() ? std::string(name) : base + "/" + name;
  }
  std::string real(const std::string& relative) const {
    return relative.empty() ? backing : backing + "/" + relative;
  }
  fuse_ino_t id(const std::string& relative) {
    auto it = ids.find(relative);
    if (it != ids.end()) return it->second;
    const fuse_ino_t made = next++;
    ids[relative] = made;
    paths[made] = relative;
    return made;
  }
  // The name no longer leads to its node; a file made there later gets a
  // new one (the old one may still be open).
  void forget_name(const std::string& relative) { ids.erase(relative); }
  void moved(const std::string& from, const std::string& to) {
    forget_name(to);
    auto it = ids.find(from);
    if (it == ids.end()) return;
    const fuse_ino_t ino = it->second;
    ids.erase(it);
    ids[to] = ino;
    paths[ino] = to;
  }
};

Nodes nodes;

void reply_entry_for(fuse_req_t req, const std::string& relative) {
  struct stat st {};
  if (::lstat(nodes.real(relative).c_str(), &st) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_entry_param entry{};
  entry.ino = nodes.id(relative);
  entry.attr = st;
  // Nothing cached: every step of the code under test reaches this program.
  entry.attr_timeout = 0;
  entry.entry_timeout = 0;
  fuse_reply_entry(req, &entry);
}

void reply_attr_for(fuse_req_t req, const std::string& relative) {
  struct stat st {};
  if (::lstat(nodes.real(relative).c_str(), &st) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_reply_attr(req, &st, 0);
}

void reply_result(fuse_req_t req, int result) { fuse_reply_err(req, result == 0 ? 0 : errno); }

void op_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) { reply_entry_for(req, nodes.child(parent, name)); }

void op_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) { reply_attr_for(req, nodes.path(ino)); }

void op_setattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info* fi) {
  const std::string real = nodes.real(nodes.path(ino));
  int result = 0;
  if (to_set & FUSE_SET_ATTR_MODE) {
    result = fi != nullptr ? ::fchmod(static_cast<int>(fi->fh), attr->st_mode) : ::chmod(real.c_str(), attr->st_mode);
  }
  if (result == 0 && (to_set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID))) {
    const uid_t uid = (to_set & FUSE_SET_ATTR_UID) ? attr->st_uid : static_cast<uid_t>(-1);
    const gid_t gid = (to_set & FUSE_SET_ATTR_GID) ? attr->st_gid : static_cast<gid_t>(-1);
    result = ::lchown(real.c_str(), uid, gid);
  }
  if (result == 0 && (to_set & FUSE_SET_ATTR_SIZE)) {
    result = fi != nullptr ? ::ftruncate(static_cast<int>(fi->fh), attr->st_size)
                           : ::truncate(real.c_str(), attr->st_size);
  }
  if (result == 0 && (to_set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME))) {
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (to_set & FUSE_SET_ATTR_ATIME_NOW) times[0].tv_nsec = UTIME_NOW;
    else if (to_set & FUSE_SET_ATTR_ATIME) times[0] = attr->st_atim;
    if (to_set & FUSE_SET_ATTR_MTIME_NOW) times[1].tv_nsec = UTIME_NOW;
    else if (to_set & FUSE_SET_ATTR_MTIME) times[1] = attr->st_mtim;
    result = ::utimensat(AT_FDCWD, real.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  if (result != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  reply_attr_for(req, nodes.path(ino));
}

void op_readlink(fuse_req_t req, fuse_ino_t ino) {
  char target[PATH_MAX + 1];
  const ssize_t n = ::readlink(nodes.real(nodes.path(ino)).c_str(), target, PATH_MAX);
  if (n < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  target[n] = '\0';
  fuse_reply_readlink(req, target);
}

void op_mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
  const std::string relative = nodes.child(parent, name);
  if (::mkdir(nodes.real(relative).c_str(), mode) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  reply_entry_for(req, relative);
}

void op_symlink(fuse_req_t req, const char* link, fuse_ino_t parent, const char* name) {
  const std::string relative = nodes.child(parent, name);
  if (::symlink(link, nodes.real(relative).c_str()) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  reply_entry_for(req, relative);
}

void op_unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
  const std::string relative = nodes.child(parent, name);
  const int result = ::unlink(nodes.real(relative).c_str());
  if (result == 0) nodes.forget_name(relative);
  reply_result(req, result);
}

void op_rmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
  const std::string relative = nodes.child(parent, name);
  const int result = ::rmdir(nodes.real(relative).c_str());
  if (result == 0) nodes.forget_name(relative);
  reply_result(req, result);
}

void op_rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t new_parent, const char* new_name,
               unsigned int flags) {
  const std::string from = nodes.child(parent, name);
  const std::string to = nodes.child(new_parent, new_name);
  const int result = ::renameat2(AT_FDCWD, nodes.real(from).c_str(), AT_FDCWD, nodes.real(to).c_str(), flags);
  if (result == 0) nodes.moved(from, to);
  reply_result(req, result);
}

void op_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  const int fd = ::open(nodes.real(nodes.path(ino)).c_str(), fi->flags & ~(O_CREAT | O_EXCL | O_NOCTTY));
  if (fd < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fi->fh = static_cast<uint64_t>(fd);
  fuse_reply_open(req, fi);
}

void op_create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
  const std::string relative = nodes.child(parent, name);
  const int fd = ::open(nodes.real(relative).c_str(), fi->flags | O_CREAT, mode);
  if (fd < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  struct stat st {};
  ::fstat(fd, &st);
  fuse_entry_param entry{};
  entry.ino = nodes.id(relative);
  entry.attr = st;
  fi->fh = static_cast<uint64_t>(fd);
  fuse_reply_create(req, &entry, fi);
}

void op_read(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
  std::vector<char> buffer(size);
  const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer.data(), size, offset);
  if (n < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_reply_buf(req, buffer.data(), static_cast<size_t>(n));
}

void op_write(fuse_req_t req, fuse_ino_t, const char* data, size_t size, off_t offset, fuse_file_info* fi) {
  const ssize_t n = ::pwrite(static_cast<int>(fi->fh), data, size, offset);
  if (n < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_reply_write(req, static_cast<size_t>(n));
}

void op_flush(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }

void op_release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  fuse_reply_err(req, 0);
}

void on_interrupt(fuse_req_t, void*) { held.interrupted = true; }

void op_fsync(fuse_req_t req, fuse_ino_t, int datasync, fuse_file_info* fi) {
  const int fd = static_cast<int>(fi->fh);
  const int result = datasync != 0 ? ::fdatasync(fd) : ::fsync(fd);
  const int err = result == 0 ? 0 : errno;
  std::lock_guard lock(control.mutex);
  if (!control.armed || held.request != nullptr) {
    fuse_reply_err(req, err);
    return;
  }
  control.armed = false;
  control.release = false;
  held = Held{.request = req, .error = err};
  fuse_req_interrupt_func(req, on_interrupt, nullptr);
  std::printf("held\n");
  std::fflush(stdout);
}

// Answers the held FSYNC once it is released, its caller interrupted or
// the program ending.
void answer_held() {
  if (held.request == nullptr) return;
  bool go = held.interrupted;
  {
    std::lock_guard lock(control.mutex);
    go = go || control.release || control.quit;
  }
  if (!go) return;
  fuse_reply_err(held.request, held.interrupted ? EINTR : held.error);
  held = Held{};
}

// A folder's entries, read whole when it is opened.
struct Listing {
  std::vector<std::pair<std::string, struct stat>> entries;
};

void op_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  DIR* dir = ::opendir(nodes.real(nodes.path(ino)).c_str());
  if (dir == nullptr) {
    fuse_reply_err(req, errno);
    return;
  }
  auto* listing = new Listing;
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    listing->entries.emplace_back(entry->d_name, st);
  }
  ::closedir(dir);
  fi->fh = reinterpret_cast<uint64_t>(listing);
  fuse_reply_open(req, fi);
}

void op_readdir(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
  const auto* listing = reinterpret_cast<const Listing*>(fi->fh);
  std::vector<char> buffer(size);
  size_t used = 0;
  for (size_t i = static_cast<size_t>(offset); i < listing->entries.size(); ++i) {
    const auto& [name, st] = listing->entries[i];
    const size_t need = fuse_add_direntry(req, buffer.data() + used, size - used, name.c_str(), &st,
                                          static_cast<off_t>(i + 1));
    if (need > size - used) break;
    used += need;
  }
  fuse_reply_buf(req, buffer.data(), used);
}

void op_releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  delete reinterpret_cast<Listing*>(fi->fh);
  fuse_reply_err(req, 0);
}

void op_fsyncdir(fuse_req_t req, fuse_ino_t, int, fuse_file_info*) { fuse_reply_err(req, 0); }

void op_statfs(fuse_req_t req, fuse_ino_t) {
  struct statvfs st {};
  if (::statvfs(nodes.backing.c_str(), &st) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_reply_statfs(req, &st);
}

void op_access(fuse_req_t req, fuse_ino_t ino, int mask) {
  reply_result(req, ::access(nodes.real(nodes.path(ino)).c_str(), mask));
}

// Reads the control lines until standard input ends.
void read_control(fuse_session* session) {
  for (std::string line; std::getline(std::cin, line);) {
    std::lock_guard lock(control.mutex);
    if (line == "hold-next-fsync") {
      control.armed = true;
    } else if (line == "release") {
      control.armed = false;
      control.release = true;
    } else {
      std::fprintf(stderr, "unknown control line: %s\n", line.c_str());
    }
    control.wake_up();
  }
  std::lock_guard lock(control.mutex);
  control.armed = false;
  control.quit = true;
  fuse_session_exit(session);
  control.wake_up();
}

// Serves the requests one at a time until the program ends.
void serve(fuse_session* session) {
  fuse_buf buffer{};
  pollfd ready[2] = {{.fd = fuse_session_fd(session), .events = POLLIN, .revents = 0},
                     {.fd = control.wake, .events = POLLIN, .revents = 0}};
  while (!fuse_session_exited(session)) {
    if (::poll(ready, 2, -1) < 0 && errno != EINTR) break;
    if (ready[1].revents & POLLIN) {
      std::uint64_t count = 0;
      static_cast<void>(::read(control.wake, &count, sizeof count));
    }
    if (ready[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      const int got = fuse_session_receive_buf(session, &buffer);
      if (got == -EINTR || got == -EAGAIN) continue;
      if (got <= 0) break;
      fuse_session_process_buf(session, &buffer);
    }
    answer_held();
  }
  {
    std::lock_guard lock(control.mutex);
    control.quit = true;
  }
  answer_held();
  std::free(buffer.mem);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT\n", argv[0]);
    return 2;
  }
  nodes.backing = argv[1];
  fuse_lowlevel_ops ops{};
  ops.lookup = op_lookup;
  ops.getattr = op_getattr;
  ops.setattr = op_setattr;
  ops.readlink = op_readlink;
  ops.mkdir = op_mkdir;
  ops.symlink = op_symlink;
  ops.unlink = op_unlink;
  ops.rmdir = op_rmdir;
  ops.rename = op_rename;
  ops.open = op_open;
  ops.create = op_create;
  ops.read = op_read;
  ops.write = op_write;
  ops.flush = op_flush;
  ops.release = op_release;
  ops.fsync = op_fsync;
  ops.opendir = op_opendir;
  ops.readdir = op_readdir;
  ops.releasedir = op_releasedir;
  ops.fsyncdir = op_fsyncdir;
  ops.statfs = op_statfs;
  ops.access = op_access;

  char program[] = "tidewharf-test-held-fs";
  char* fuse_argv[] = {program, nullptr};
  fuse_args args = FUSE_ARGS_INIT(1, fuse_argv);
  fuse_session* session = fuse_session_new(&args, &ops, sizeof(ops), nullptr);
  fuse_opt_free_args(&args);
  if (session == nullptr) {
    std::fprintf(stderr, "cannot start a FUSE session\n");
    return 1;
  }
  if (fuse_session_mount(session, argv[2]) != 0) {
    std::fprintf(stderr, "cannot mount on %s\n", argv[2]);
    fuse_session_destroy(session);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::thread controller(read_control, session);
  serve(session);
  fuse_session_unmount(session);
  controller.join();
  fuse_session_destroy(session);
  return 0;
}
