// Files at paths the user names, through the built program, the daemon it
// starts and the private test engine: image exports and imports through
// pipes, a full disk, and a backup's output checked before it runs. The
// daemon runs in a mount namespace of its own, where a small file system
// fills up and a read-only one refuses every new file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "cli/engine_test_support.hpp"
#include "cli/process_test_support.hpp"
#include "platform/process.hpp"
#include "testing/paths.hpp"
#include "testing/pipe_reading.hpp"

namespace tidewharf::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using test::error_line;
using test::eventually;
using test::unique;

// Its own file systems in the daemon's namespace: `full_` holds 3 MiB,
// `read_only_` no new file.
class FilePathCommands : public test::EngineCommands {
 protected:
  void before_daemon_start() override {
    // Without root the test is skipped on a developer's machine. Under CI it goes on and fails, so
    // a missing privilege there cannot pass unnoticed.
    if (::geteuid() != 0 && !testing::running_under_ci()) GTEST_SKIP() << "a mount namespace of our own needs root";
    fs::create_directories(full_);
    fs::create_directories(read_only_);
    // Puts a shell in front of the first command, so that the daemon it starts inherits the new
    // mount namespace. In the script $0 is the label, $1 and $2 are the two folders, and `shift 2`
    // leaves just the command itself for exec. Private propagation keeps the mounts out of the
    // rest of the system.
    home_.launch_through({"unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                          "mount -t tmpfs -o size=3m,mode=0777 tmpfs \"$1\" && mount -t tmpfs -o ro tmpfs \"$2\" && "
                          "shift 2 && exec \"$@\"",
                          "in-mount-namespace", full_.string(), read_only_.string()});
  }
  void after_daemon_start() override {
    // Later commands run without the wrapper, in the ordinary namespace. The daemon stays in its
    // own, and only there are the two small file systems visible.
    home_.launch_through({});
    daemon_ = home_.discovered_pid();
    ASSERT_GT(daemon_, 0);
    // Seen from the daemon: its own file systems are mounted there.
    ASSERT_TRUE(fs::exists(in_daemon(read_only_)));
    // Root passes ordinary permission bits, so a refused write access here shows that the
    // read-only file system really is mounted.
    ASSERT_EQ(::access(in_daemon(read_only_).c_str(), W_OK), -1);
  }
  // The base class deletes the containers first, since the images may still be in use by them.
  // When there is no engine, the image list is empty and engine() is not called.
  void TearDown() override {
    test::EngineCommands::TearDown();
    for (const auto& image : images_) engine("DELETE", "/images/" + image + "?force=true");
  }

  // A path as the daemon sees it, through its root.
  fs::path in_daemon(const fs::path& path) const {
    // /proc/PID/root leads into the file system as that process sees it. The leading slash has to
    // go, because joining an absolute path would replace everything before it: with process 42,
    // /tmp/w/full becomes /proc/42/root/tmp/w/full.
    return fs::path("/proc") / std::to_string(daemon_) / "root" / path.relative_path();
  }

  // An image of about 6 MiB of its own, which neither compresses nor fits
  // in `full_`.
  std::string make_big_image() {
    // The process id and the running count keep the name unique when one test makes several
    // images.
    const std::string name = unique("big") + "-" + std::to_string(images_.size());
    // Six blocks of 1048576 random bytes make 6 MiB, twice what `full_` holds. Random data hardly
    // shrinks, so a compressed archive does not fit either.
    const auto created = engine("POST", "/containers/create?name=" + name,
                                Json{{"Image", "tidewharf-test:latest"},
                                     {"Cmd", {"dd", "if=/dev/urandom", "of=/big", "bs=1048576", "count=6"}}}
                                    .dump());
    EXPECT_EQ(created.status, 201) << created.body;
    cleanup_.push_back("/containers/" + name + "?force=true");
    engine("POST", "/containers/" + name + "/start");
    // Returns once the container has exited, so the commit below takes the finished file and not a
    // part of it.
    engine("POST", "/containers/" + name + "/wait");
    const auto committed = engine("POST", "/commit?container=" + name + "&repo=" + name + "&tag=1");
    EXPECT_EQ(committed.status, 201) << committed.body;
    images_.push_back(name + ":1");
    return name + ":1";
  }

  // The engine's events of `container` from `since` (seconds) until now.
  std::vector<std::string> actions_since(const std::string& container, std::time_t since) {
    // The filter is a small JSON object naming the container, percent-encoded because it travels
    // in the query string.
    const std::string filters = "%7B%22container%22%3A%5B%22" + container + "%22%5D%7D";
    // The end time makes the request finish; without it the engine would keep the stream open for
    // new events. One second is added so that events of the current second are included.
    const auto reply = engine("GET", "/events?since=" + std::to_string(since) +
                                         "&until=" + std::to_string(std::time(nullptr) + 1) + "&filters=" + filters);
    std::vector<std::string> actions;
    std::istringstream lines(reply.body);
    // The reply holds one JSON object on each line, and blank lines are passed over.
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) actions.push_back(Json::parse(line).value("Action", ""));
    }
    return actions;
  }

  std::vector<std::string> backup_images_of(const std::string& container) {
    std::vector<std::string> out;
    for (const auto& image : Json::parse(engine("GET", "/images/json").body)) {
      for (const auto& tag : image.value("RepoTags", Json::array())) {
        // The colon belongs to the prefix, so a container named `a` does not also match the
        // backups of `a-b`.
        if (tag.get<std::string>().rfind("tidewharf-backup/" + container + ":", 0) == 0) out.push_back(tag);
      }
    }
    return out;
  }

  // Declared before the two paths built from it, as members are initialised in the order of their
  // declaration.
  testing::TempDir work_{"tw-cli-files"};
  fs::path full_ = work_ / "full";
  fs::path read_only_ = work_ / "read-only";
  // Stays 0 until after_daemon_start() has read it; in_daemon() gives a useful path only from then
  // on.
  pid_t daemon_ = 0;
  std::vector<std::string> images_;
};

// Makes a Unix socket file at `path`, left there once closed.
void make_socket_file(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds. The structure starts zeroed, so the path
  // always ends in a zero byte.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  ::close(fd);
}

TEST_F(FilePathCommands, AFullDiskPastTheFirstBatchReadsAsTheSystemsErrorAndLeavesNoPartialFile) {
  const std::string image = make_big_image();
  // The path is passed as the user would type it. The daemon opens it, and in its namespace it
  // lies on the 3 MiB file system.
  const auto exported = home_.run({"image", "export", image, (full_ / "image.tar").string()});
  EXPECT_NE(exported.status, 0);
  const Json line = error_line(exported);
  EXPECT_EQ(line.value("code", ""), "io_error") << exported.err;
  EXPECT_EQ(line.value("message", ""), "No space left on device") << exported.err;
  // Looked at through the daemon's root. In this process's own view the folder is the bare mount
  // point, which would be empty whatever the daemon had written.
  EXPECT_TRUE(fs::is_empty(in_daemon(full_)));

  // The backup's archive fills it too: the error names the path asked for.
  const std::string container = unique("full");
  // The container is made from the big image, so that its backup holds the same random data and
  // overruns the space even when compressed.
  ASSERT_EQ(engine("POST", "/containers/create?name=" + container,
                   Json{{"Image", image}, {"Cmd", {"sleep", "300"}}}.dump())
                .status,
            201);
  cleanup_.push_back("/containers/" + container + "?force=true");
  engine("POST", "/containers/" + container + "/start");
  const fs::path archive = full_ / "backup.tar.gz";
  const auto backup = home_.run({"container", "backup", container, "--output", archive.string()});
  EXPECT_NE(backup.status, 0);
  EXPECT_NE(backup.err.find("cannot write " + archive.string() + ": No space left on device"), std::string::npos)
      << backup.err;
  EXPECT_TRUE(fs::is_empty(in_daemon(full_)));
  // A backup commits the container to an image on its way. A failure must remove that image again.
  EXPECT_TRUE(backup_images_of(container).empty());
  // Nor may the failed backup leave the container paused.
  EXPECT_FALSE(inspect(container)["State"]["Paused"].get<bool>());
}

TEST_F(FilePathCommands, ABackupRefusesWhatItsEndWouldRefuseBeforeItPausesAndAcceptsTheRest) {
  const std::string container = make_container(unique("out"));
  engine("POST", "/containers/" + container + "/start");
  const fs::path dir = work_.path();
  // The links stand for different ends: a missing name in an existing folder, a name in a missing
  // folder, and two links that point at each other.
  fs::create_symlink(dir / "nothing-here", dir / "dangling");
  fs::create_symlink(dir / "no-folder" / "x.tar.gz", dir / "into-missing");
  fs::create_symlink(dir / "loop-b", dir / "loop-a");
  fs::create_symlink(dir / "loop-a", dir / "loop-b");
  fs::create_directory(dir / "folder");
  make_socket_file(dir / "socket");
  { std::ofstream(dir / "existing.tar.gz") << "old archive"; }

  struct Refused {
    const char* what;
    fs::path output;
    // Says whether --force is passed. Most cases set it, to show that it lifts only the objection
    // to an existing output and not the system's own errors.
    bool force;
    std::string error;
  };
  auto cannot = [](const fs::path& path, const char* text) { return "cannot write " + path.string() + ": " + text; };
  // Each expected text names the path as the user gave it, also where the fault lies behind a
  // link. An existing name without --force gets its own wording, and a dangling link counts as
  // existing.
  const Refused refused[] = {
      {"a missing folder", dir / "no-folder" / "b.tar.gz", false,
       cannot(dir / "no-folder" / "b.tar.gz", "No such file or directory")},
      {"a folder nothing may be made in", read_only_ / "b.tar.gz", true,
       cannot(read_only_ / "b.tar.gz", "Read-only file system")},
      {"a link to nothing, without --force", dir / "dangling", false,
       "outputPath already exists: " + (dir / "dangling").string()},
      {"a link into a missing folder", dir / "into-missing", true,
       cannot(dir / "into-missing", "No such file or directory")},
      {"a link loop", dir / "loop-a", true, cannot(dir / "loop-a", "Too many levels of symbolic links")},
      {"a folder, with --force", dir / "folder", true, cannot(dir / "folder", "Is a directory")},
      {"a socket", dir / "socket", true, cannot(dir / "socket", "No such device or address")},
      {"an existing file without --force", dir / "existing.tar.gz", false,
       "outputPath already exists: " + (dir / "existing.tar.gz").string()},
  };
  // Starts one second early, so an event within the second in which the loop begins is not missed.
  const std::time_t since = std::time(nullptr) - 1;
  for (const Refused& c : refused) {
    std::vector<std::string> args{"container", "backup", container, "--output", c.output.string()};
    if (c.force) args.push_back("--force");
    const auto run = home_.run(args);
    EXPECT_NE(run.status, 0) << c.what;
    EXPECT_NE(error_line(run).value("message", "").find(c.error), std::string::npos) << c.what << ": " << run.err;
    // This progress text belongs to a backup under way. Its absence shows that the output was
    // refused beforehand.
    EXPECT_EQ(run.out.find("Inspecting container"), std::string::npos) << c.what << ": the run began\n" << run.out;
  }
  // Nothing was paused or committed for any of them, and nothing made.
  for (const auto& action : actions_since(container, since)) {
    EXPECT_TRUE(action != "pause" && action != "commit") << action;
  }
  EXPECT_TRUE(backup_images_of(container).empty());
  // Checking a dangling link must not create the file it points to.
  EXPECT_FALSE(fs::exists(dir / "nothing-here"));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
  // The refused file keeps its old content, so it was not truncated by a trial opening.
  EXPECT_EQ(testing::read_file(dir / "existing.tar.gz"), "old archive");

  // What the end accepts.
  { std::ofstream(dir / "linked.tar.gz") << "old"; }
  fs::create_symlink(dir / "linked.tar.gz", dir / "link");
  fs::create_symlink(dir / "made-by-link.tar.gz", dir / "to-be-made");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // Device 1, 3 is the Linux null device. Creating such a node needs root, like the mounts of this
  // fixture.
  ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
  struct Accepted {
    const char* what;
    fs::path output;
    bool force;
    fs::path archive;  // where the archive lands; empty for a pipe or a device
  };
  const Accepted accepted[] = {
      {"a new file in a folder", dir / "new.tar.gz", false, dir / "new.tar.gz"},
      {"an existing file, with --force", dir / "existing.tar.gz", true, dir / "existing.tar.gz"},
      {"a link to a file, with --force", dir / "link", true, dir / "linked.tar.gz"},
      {"a link to a name in a folder, with --force", dir / "to-be-made", true, dir / "made-by-link.tar.gz"},
      {"a pipe, with --force", dir / "pipe", true, {}},
      {"a device, with --force", dir / "null", true, {}},
  };
  for (const Accepted& c : accepted) {
    std::optional<testing::PipeReader> reader;
    // A writer that opens a pipe waits for a reader, so the reader has to be in place before the
    // command runs.
    if (c.output == dir / "pipe") reader.emplace(c.output);
    std::vector<std::string> args{"container", "backup", container, "--output", c.output.string(), "--no-pause"};
    if (c.force) args.push_back("--force");
    const auto run = home_.run(args);
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_NE(run.out.find("backup completed: " + c.output.string() + " ("), std::string::npos) << c.what << run.out;
    // For a link this is the file behind it, which shows that the archive went through the link.
    if (!c.archive.empty()) {
      const std::string bytes = testing::read_file(c.archive);
      // These two bytes open every gzip file, so old content left in place would fail here too.
      EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b") << c.what << ": not a gzip archive";
    }
    if (reader) {
      const std::string bytes = reader->finish();
      // More than a bare header has to arrive through the pipe.
      EXPECT_GT(bytes.size(), 1024u) << c.what;
      EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b") << c.what << ": not a gzip archive";
    }
  }
  // Links, pipe and device must keep their kind. Moving a finished temporary file over the given
  // name would have replaced them with a regular file.
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(fs::is_symlink(dir / "to-be-made"));
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
  EXPECT_TRUE(fs::is_character_file(dir / "null"));
  // No partial file anywhere, and none of the backups' images.
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Partial files carry this mark in their names, so one left by any of the runs above is found
    // here.
    EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(backup_images_of(container).empty());
}

// Two calls wait on pipes that nobody opens: neither holds a thread another
// call needs, and the daemon still stops (answering both); the export
// given up writes nothing into its pipe afterwards.
TEST_F(FilePathCommands, CallsWaitingOnPipesHoldNoOtherCallAndTheDaemonStillStops) {
  const fs::path unread = work_ / "unread.tar";
  const fs::path unwritten = work_ / "unwritten.tar";
  ASSERT_EQ(::mkfifo(unread.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(unwritten.c_str(), 0600), 0);
  // Both commands are only started here. No process has the other end of either pipe open, so the
  // two calls stay pending.
  const pid_t export_run = home_.start({"image", "export", "tidewharf-test:latest", unread.string()}, "export");
  const pid_t import_run = home_.start({"image", "import", unwritten.string()}, "import");
  // Gives both calls time to reach the daemon and begin waiting on their pipes.
  std::this_thread::sleep_for(1s);

  // Several calls in a row, since a single one might still find a free thread.
  for (int i = 0; i < 3; ++i) {
    const auto listed = home_.run({"container", "list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
  }
  // Were either command already finished, the listings above would not have run beside a waiting
  // call and the test would show nothing.
  ASSERT_TRUE(platform::process_alive(export_run));
  ASSERT_TRUE(platform::process_alive(import_run));

  ::kill(daemon_, SIGTERM);
  EXPECT_TRUE(eventually([&] { return !platform::process_alive(daemon_); })) << "the daemon did not stop";
  // Both commands must come back with a failure of their own once the daemon is gone, and not
  // hang.
  const auto exported = home_.wait(export_run, "export");
  const auto imported = home_.wait(import_run, "import");
  EXPECT_NE(exported.status, 0) << exported.out;
  EXPECT_NE(imported.status, 0) << imported.out;

  // Without O_NONBLOCK the open would wait for a writer that never comes.
  const int fd = ::open(unread.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  char byte;
  // A result of 0 means an empty pipe with no writer left. A stray byte would give 1, and a writer
  // still holding the pipe would give -1.
  EXPECT_EQ(::read(fd, &byte, 1), 0) << "the given-up export wrote into the pipe";
  ::close(fd);
}

}  // namespace
}  // namespace tidewharf::cli
