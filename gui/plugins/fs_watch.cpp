/*
 * Reports changes under given paths to the front-end from a thread of its own. A call resolves its
 * paths against the scope, builds a FileWatch on them and hands it to the resource table, whose id
 * the front-end later uses to end it. The thread waits on two descriptors, inotify for changes and
 * an eventfd for the stop signal, and turns each event back into a path through a map from watch
 * number to path. Every path is put to the scope again before it is sent. The map is filled before
 * the thread starts and then used by that thread alone, so it has no lock.
 */
#include "gui/plugins/fs_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "gui/plugins/fs_paths.hpp"
#include "gui/plugins/io_errors.hpp"
#include "gui/plugins/plugin_services.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::plugins {
namespace {

using Path = std::filesystem::path;

constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF;

void watch_check(int result, const char* what) {
  // errno holds the cause only until the next system call, so this must directly follow the call
  // it checks.
  if (result < 0) throw std::system_error(errno, std::generic_category(), what);
}

// A rename inside the watched folders shows up as two changes: a remove for the old name and a
// create for the new one.
const char* change_type(std::uint32_t mask) {
  if (mask & (IN_CREATE | IN_MOVED_TO)) return "create";
  if (mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF)) return "remove";
  return "modify";
}

class FileWatch : public Resource {
 public:
  FileWatch(const std::vector<Path>& roots, bool recursive, std::shared_ptr<shell::FrontendChannel> channel,
            ScopeLists scope, const shell::AppHandle& app)
      : recursive_(recursive), channel_(std::move(channel)), scope_(std::move(scope)), app_(app) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    watch_check(inotify_, "inotify_init1");
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_ < 0) {
      // close may overwrite errno, so the cause is saved first.
      const int error = errno;
      ::close(inotify_);
      throw std::system_error(error, std::generic_category(), "eventfd");
    }
    try {
      for (const auto& root : roots) add(root);
    } catch (...) {
      // The destructor does not run for an object whose constructor throws, so the descriptors are
      // closed here, for instance when a root does not exist.
      close_fds();
      throw;
    }
    // Started last, because run() uses the other members at once.
    thread_ = std::thread([this] { run(); });
  }

  ~FileWatch() override {
    // Adding to the eventfd's counter makes it readable and wakes poll. The thread is joined
    // before the descriptors are closed, so that it cannot go on using a closed or reused number.
    const std::uint64_t one = 1;
    if (::write(stop_, &one, sizeof one) < 0) {
      platform::module_logger("gui.plugins.fs")->error("cannot stop a file watch: {}", std::strerror(errno));
    }
    thread_.join();
    close_fds();
  }

 private:
  void close_fds() {
    ::close(inotify_);
    ::close(stop_);
  }

  // Watches the path, and with `recursive` every folder below it.
  // `new_folder`: the path is a folder that has just appeared, so what was
  // made inside it before its watch stood is reported as made.
  void add(const Path& path, bool new_folder = false) {
    // The watch is set before the folder is listed: an entry made in between may be reported
    // twice, but is not missed.
    const int wd = ::inotify_add_watch(inotify_, path.c_str(), kWatchMask);
    watch_check(wd, path.c_str());
    watched_[wd] = path;
    std::error_code ec;
    if (!recursive_ || !std::filesystem::is_directory(path, ec)) return;
    for (auto it = std::filesystem::directory_iterator(path, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
      // is_directory follows links, so links are ruled out separately; otherwise the walk could
      // leave the tree or go round in a loop.
      const bool folder = it->is_directory(ec) && !it->is_symlink(ec);
      if (new_folder) report(it->path(), IN_CREATE);
      if (folder) add(it->path(), new_folder);
    }
  }

  void report(const Path& path, std::uint32_t mask) {
    bool admitted = false;
    try {
      admitted = path_in_scope(scope_, path, app_);
    } catch (const std::exception& e) {
      // A change the scope cannot judge (a link loop) is not reported.
      platform::module_logger("gui.plugins.fs")->warn("file watch left out {}: {}", path.string(), e.what());
    }
    if (!admitted) return;
    const ordered_json change{{"type", change_type(mask)}, {"paths", ordered_json::array({path.string()})}};
    // A failed send ends run() at its next loop check; the descriptors stay open until the
    // destructor.
    if (!channel_->send(change.dump())) gone_ = true;
  }

  void run() {
    alignas(inotify_event) char buffer[16 * 1024];
    while (!gone_) {
      pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        platform::module_logger("gui.plugins.fs")->error("file watch stopped: {}", std::strerror(errno));
        return;
      }
      if (fds[1].revents) return;
      const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      if (n <= 0) continue;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Events vary in length: a fixed header, then `len` bytes of name with its padding, so the
        // next one starts after both.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        auto it = watched_.find(event->wd);
        if (it == watched_.end()) continue;
        // An event about the watched path itself carries no name; one about an entry does, so
        // /home/u/projects with the name new gives /home/u/projects/new.
        const Path path = event->len ? it->second / event->name : it->second;
        if (recursive_ && (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) {
          try {
            add(path, true);
          } catch (const std::system_error& e) {
            // The folder went again before it could be watched: its own
            // removal is reported below, as for any entry.
            platform::module_logger("gui.plugins.fs")->debug("cannot watch {}: {}", path.string(), e.what());
          }
        }
        // The kernel sends IN_IGNORED when a watch is gone, whether asked for or not. It is
        // outside kWatchMask, so it clears the map entry and is not reported.
        if (event->mask & IN_IGNORED) watched_.erase(event->wd);
        if (event->mask & kWatchMask) report(path, event->mask);
      }
    }
  }

  const bool recursive_;
  std::shared_ptr<shell::FrontendChannel> channel_;
  const ScopeLists scope_;
  // Held by reference and used by the thread, so the handle must outlive the watch.
  const shell::AppHandle& app_;
  int inotify_ = -1;
  int stop_ = -1;
  bool gone_ = false;
  std::map<int, Path> watched_;
  std::thread thread_;
};

}  // namespace

boost::asio::awaitable<ordered_json> fs_watch(const json& args, PluginCallContext& ctx) {
  const auto given = required_arg<std::vector<std::string>>(args, "watch", "paths");
  const FsOptions options = fs_options(args, "watch");
  if (!ctx.channel) throw CommandError::other("watch needs a channel to report to (onEvent)");
  std::vector<Path> roots;
  // One refused path throws here, before any watch has been set, so a call watches all of its
  // paths or none.
  for (const auto& text : given) roots.push_back(scoped_fs_path(text, options.baseDir, ctx));
  auto watch = with_io_errors([&] {
    return std::make_shared<FileWatch>(roots, options.recursive.value_or(false), ctx.channel, ctx.scope, ctx.app);
  });
  co_return ctx.services.resources.add(std::move(watch));
}

boost::asio::awaitable<ordered_json> fs_unwatch(const json& args, PluginCallContext& ctx) {
  ctx.services.resources.close(required_arg<ResourceId>(args, "unwatch", "rid"));
  co_return nullptr;
}

}  // namespace tidewharf::gui::plugins
