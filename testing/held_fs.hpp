#pragma once

// A folder mounted through the tests' own FUSE file system
// (testing/held_fs/main.cpp), which passes every request through to a
// backing folder and can hold the flush of a file to disk, as a disk that
// takes long or never answers would: the code under test writes below
// mount_point(), the test reads the same files below backing() without
// going through the mount.
//
// The flush is held until the test releases it, or until its caller is
// being killed (its process ending): then it fails with EINTR, so that the
// process can end. The destructor releases, unmounts and ends the program;
// a mount left behind is aborted and detached.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "testing/paths.hpp"

namespace tidewharf::testing {

class HeldFileSystem {
 public:
  // Mounted and ready, or none with the reason in *why (no FUSE device, no
  // right to mount): a test then skips, and fails under CI=true.
  static std::unique_ptr<HeldFileSystem> mount(std::string* why);
  ~HeldFileSystem();
  HeldFileSystem(const HeldFileSystem&) = delete;
  HeldFileSystem& operator=(const HeldFileSystem&) = delete;

  const std::filesystem::path& mount_point() const { return mount_.path(); }
  const std::filesystem::path& backing() const { return backing_.path(); }

  // The next flush of a file to disk is answered only on the release (or
  // once its caller is being killed).
  void hold_next_fsync();
  // Whether the hold has begun within `limit`.
  bool wait_held(std::chrono::milliseconds limit);
  // Lets go of what is held.
  void release();

 private:
  HeldFileSystem() = default;
  void send(const std::string& line);
  // The next line the program writes within `limit`, or none.
  std::optional<std::string> next_line(std::chrono::milliseconds limit);
  bool mounted() const;

  TempDir backing_{"tw-held-backing"};
  TempDir mount_{"tw-held-mnt"};
  pid_t pid_ = -1;
  int control_ = -1;  // the program's standard input
  int events_ = -1;   // its standard output
  std::string pending_;
  dev_t device_ = 0;  // the mount's, once ready
};

}  // namespace tidewharf::testing
