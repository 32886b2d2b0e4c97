/*
 * Runs FileReplacement against real folders, symbolic links, a pipe and /dev/null, and judges it
 * by what is on disk afterwards. The regular-file tests work in temporary folders and compare the
 * whole listing, so a temporary left behind shows up as an extra name. Expected failures are
 * matched by the errno value carried in the filesystem_error. The umask and the rename hook
 * outlive a single case, so the tests that change them put them back.
 */
#include "platform/file_replacement.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <vector>

#include "testing/paths.hpp"

namespace tidewharf::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Paths come back relative to the folder and sorted, because directory iteration has no fixed
// order. A subfolder and its content are separate entries ("sub", "sub/real").
std::vector<std::string> names_below(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path().lexically_relative(dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

// stat follows links, so this is the mode of the file that holds the content. The mask drops the
// file type but keeps the setuid, setgid and sticky bits, so one set by mistake would fail the
// comparison too.
mode_t replaced_mode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The unnamed stream closes at the end of its statement, so the text is written before a mode that
// might forbid writing is set. Setting the mode explicitly makes it exact whatever the umask.
void put_file(const fs::path& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  fs::permissions(path, fs::perms(mode));
}

// Sets the umask for one test and puts the old one back.
struct ScopedUmask {
  // umask(2) can only be read by setting it: the call returns the mask it replaced. The mask
  // belongs to the whole process, hence the restore in the destructor.
  explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old); }
  mode_t old;
};

TEST(FileReplacement, ExistingFilesKeepTheirBitsAndLinksStay) {
  // Fixes the expected mode of new files: the default 0666 less 022 is 0644, whatever mask the
  // tests were started with.
  ScopedUmask mask(022);
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;  // what is at dir/"out" before
    int error;                                  // errno of the open; 0 when it succeeds
    const char* lands;                          // the file that gets the content
    mode_t mode;
    std::vector<std::string> after;  // everything in the folder afterwards
  };
  const Case cases[] = {
      {"a new file", [](const fs::path&) {}, 0, "out", 0644, {"out"}},
      {"an existing 0600 file", [](const fs::path& d) { put_file(d / "out", "old", 0600); }, 0, "out", 0600, {"out"}},
      {"a link to a file",
       [](const fs::path& d) {
         fs::create_directory(d / "sub");
         put_file(d / "sub/real", "old", 0640);
         fs::create_symlink("sub/real", d / "out");
       },
       0, "sub/real", 0640, {"out", "sub", "sub/real"}},
      {"a link to a link to a name not yet there",
       [](const fs::path& d) {
         fs::create_directory(d / "sub");
         fs::create_symlink(d / "sub/next", d / "out");
         // The first link is absolute and this one relative, so "real" has to be resolved from
         // sub, the folder of the second link. Resolved from the folder of "out" the content would
         // land beside it, and the listing would differ.
         fs::create_symlink("real", d / "sub/next");
       },
       0, "sub/real", 0644, {"out", "sub", "sub/next", "sub/real"}},
      {"a link into a missing folder", [](const fs::path& d) { fs::create_symlink("missing/real", d / "out"); },
       ENOENT, nullptr, 0, {"out"}},
      {"a link loop",
       [](const fs::path& d) {
         fs::create_symlink("again", d / "out");
         fs::create_symlink("out", d / "again");
       },
       ELOOP, nullptr, 0, {"again", "out"}},
      {"a folder", [](const fs::path& d) { fs::create_directory(d / "out"); }, EISDIR, nullptr, 0, {"out"}},
  };
  for (const Case& c : cases) {
    testing::TempDir dir("tw-replace");
    c.make(dir.path());
    const fs::path out = dir / "out";
    // symlink_status looks at the link itself, so a link that dangles or loops still counts as
    // one.
    const bool was_link = fs::is_symlink(fs::symlink_status(out));
    try {
      FileReplacement file = FileReplacement::open(out);
      file.write_all("new content");
      file.commit();
      // Reached only when nothing threw, so a case that expects an errno fails here instead of
      // passing silently.
      EXPECT_EQ(c.error, 0) << c.what;
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.code().value(), c.error) << c.what << ": " << e.what();
    }
    if (c.lands != nullptr) {
      EXPECT_EQ(read_file(dir / c.lands), "new content") << c.what;
      EXPECT_EQ(replaced_mode(dir / c.lands), c.mode) << c.what;
    }
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(out)), was_link) << c.what;
    EXPECT_EQ(names_below(dir.path()), c.after) << c.what;
  }
}

// The commit looks at whether its caller gave the write up right before
// the rename: given up by then (before the commit, or while its flush
// ran), the temporary goes, the target stays as it was and the commit
// fails with ECANCELED.
TEST(FileReplacement, AWriteGivenUpByTheRenameLeavesTheTargetAsItWas) {
  // Static, so the hook's lambda can reach it without a capture; it is pointed at the current
  // case's flag on each round.
  static std::atomic<bool>* given_up_during_flush = nullptr;
  const struct {
    const char* what;
    bool before;
    bool during_flush;
  } cases[] = {
      {"never given up", false, false},
      {"given up before the commit", true, false},
      {"given up while the flush ran", false, true},
  };
  for (const auto& c : cases) {
    testing::TempDir dir("tw-replace");
    put_file(dir / "out", "old", 0640);
    std::atomic<bool> abandoned{c.before};
    given_up_during_flush = c.during_flush ? &abandoned : nullptr;
    // Raises the flag only once the commit is already under way. A commit that looked at it just
    // on entry would miss the third case and replace the target.
    detail::before_rename_hook = [](const fs::path&) {
      if (given_up_during_flush != nullptr) given_up_during_flush->store(true);
    };
    FileReplacement file = FileReplacement::open(dir / "out");
    file.write_all("new");
    int error = 0;
    try {
      file.commit(&abandoned);
    } catch (const fs::filesystem_error& e) {
      error = e.code().value();
    }
    // Cleared before the flag goes out of scope, since the pointer the hook reads would otherwise
    // dangle in a later commit.
    detail::before_rename_hook = nullptr;
    const bool given_up = c.before || c.during_flush;
    EXPECT_EQ(error, given_up ? ECANCELED : 0) << c.what;
    EXPECT_EQ(read_file(dir / "out"), given_up ? "old" : "new") << c.what;
    EXPECT_EQ(names_below(dir.path()), std::vector<std::string>{"out"}) << c.what;
  }
}

TEST(FileReplacement, WithoutACommitNothingChangesAndADeviceIsWrittenInPlace) {
  testing::TempDir dir("tw-replace");
  put_file(dir / "out", "old", 0640);
  {
    // The inner scope ends without a commit, so the destructor has to remove the temporary before
    // the checks below.
    FileReplacement file = FileReplacement::open(dir / "out");
    file.write_all("half of it");
  }
  EXPECT_EQ(read_file(dir / "out"), "old");
  EXPECT_EQ(names_below(dir.path()), std::vector<std::string>{"out"});

  FileReplacement device = FileReplacement::open("/dev/null");
  device.write_all("discarded");
  device.commit();
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  // A rename over the path would have left a regular file; a character device shows that the bytes
  // went into the device itself.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The open in place never waits for a reader (the blocking pool it runs on
// is shared), and a reader gone fails the write instead of ending the
// program by its signal.
TEST(FileReplacement, APipeInPlaceNeverWaitsForItsReaderAndAReaderGoneIsAnError) {
  testing::TempDir dir("tw-replace");
  const fs::path pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  try {
    // With no reader, a non-blocking open for writing fails at once with ENXIO, where a blocking
    // one would hang the test here.
    FileReplacement::open(pipe);
    ADD_FAILURE() << "opened a pipe nobody reads";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code().value(), ENXIO) << e.what();
  }

  // O_NONBLOCK lets the read end open before there is a writer; otherwise this single thread would
  // wait for itself.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  FileReplacement file = FileReplacement::open(pipe);
  EXPECT_FALSE(file.replaces());
  file.write_all("to the reader");
  // Zero-filled, so the 13 bytes read are followed by a terminator for the string comparison.
  char got[32] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 13);
  EXPECT_STREQ(got, "to the reader");
  ::close(reader);
  try {
    // The only read end is closed now, so the write meets EPIPE. Surviving this line also shows
    // that SIGPIPE did not end the test program.
    file.write_all("to nobody");
    ADD_FAILURE() << "wrote with the reader gone";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code().value(), EPIPE) << e.what();
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// The temporary's name is told before the file is made there, so that it
// can be written down first.
TEST(FileReplacement, TheTemporarysNameIsToldBeforeItIsMade) {
  testing::TempDir dir("tw-replace");
  std::vector<std::pair<fs::path, bool>> told;  // name, whether it existed then
  // Existence is recorded at the moment of the call, as by the time open returns the file is there
  // in any case.
  const TemporaryNameHook note = [&](const fs::path& name) { told.emplace_back(name, fs::exists(name)); };
  FileReplacement file = FileReplacement::open(dir / "out", 0644, note);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_FALSE(told[0].second);
  EXPECT_TRUE(file.replaces());
  EXPECT_EQ(file.temporary(), told[0].first);
  EXPECT_TRUE(fs::exists(told[0].first));
  // The temporary must share the target's folder: rename cannot cross filesystems.
  EXPECT_EQ(told[0].first.parent_path(), dir.path());
  EXPECT_TRUE(told[0].first.filename().string().starts_with(".out."));
}

}  // namespace
}  // namespace tidewharf::platform
