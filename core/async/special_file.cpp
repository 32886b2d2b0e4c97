#include "core/async/special_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/cancel_token.hpp"
#include "platform/pipe_write.hpp"

namespace tidewharf::core::async {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using WaitType = asio::posix::descriptor_base::wait_type;

// How soon a wait looks again by itself. A pipe's open has no event to wait
// for; and the system tells of readiness only as it changes, so readiness
// that came between the last try and the start of the wait is seen no
// later than this.
constexpr std::chrono::milliseconds kSpecialFileRecheck{200};

[[noreturn]] void special_file_failure(const char* what, const fs::path& path, int err) {
  throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

// The stop of one runtime's special files: an execution context's own
// service, so that a program's stop ends the waits of its own runtime
// only (tests run several in one process). Cancelled once, never renewed:
// a wait that begins after the stop (its open queued behind a host
// look-up or file work) ends at once too.
class SpecialFileStop final : public asio::execution_context::service {
 public:
  using key_type = SpecialFileStop;
  static inline asio::execution_context::id id;

  explicit SpecialFileStop(asio::execution_context& context) : asio::execution_context::service(context) {}
  const CancelToken& token() const { return token_; }

 private:
  void shutdown() override {}
  CancelToken token_;
};

CancelToken runtime_special_stop(const asio::any_io_executor& executor) {
  asio::execution_context& context = asio::query(executor, asio::execution::context);
  return asio::use_service<SpecialFileStop>(context).token();
}

// Whether the system can say when the descriptor is ready: a pipe or a
// terminal can; /dev/null cannot, and never needs to.
bool descriptor_pollable(int fd) {
  const int probe = ::epoll_create1(EPOLL_CLOEXEC);
  if (probe < 0) return false;
  epoll_event event{};
  event.events = EPOLLIN;
  const bool pollable = ::epoll_ctl(probe, EPOLL_CTL_ADD, fd, &event) == 0;
  ::close(probe);
  return pollable;
}

bool names_pipe(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Waits for the first of: the descriptor's readiness (when it has one to
// wait for), the recheck, the program's stop (ECANCELED) and the caller's
// cancellation (operation_aborted).
asio::awaitable<void> special_file_wait(asio::steady_timer& recheck, const CancelToken& stop,
                                        asio::posix::stream_descriptor* descriptor, WaitType what,
                                        const fs::path& path) {
  const auto executor = co_await asio::this_coro::executor;
  recheck.expires_after(kSpecialFileRecheck);
  if (descriptor != nullptr) {
    auto waits = asio::experimental::make_parallel_group(descriptor->async_wait(what, asio::deferred),
                                                          recheck.async_wait(asio::deferred),
                                                          asio::co_spawn(executor, stop.wait(), asio::deferred));
    co_await waits.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  } else {
    auto waits = asio::experimental::make_parallel_group(recheck.async_wait(asio::deferred),
                                                          asio::co_spawn(executor, stop.wait(), asio::deferred));
    co_await waits.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  }
  const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
  if (stop.cancelled()) special_file_failure("stopped waiting for file", path, ECANCELED);
}

// Whether the descriptor opened at `path` is a pipe; it is closed and
// refused unless it is what SpecialFile serves (the path may have changed
// since the caller looked at it).
bool special_descriptor_is_pipe(int fd, const fs::path& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    special_file_failure("cannot open file", path, err);
  }
  if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
    ::close(fd);
    special_file_failure("not a pipe or a character device", path, EINVAL);
  }
  return S_ISFIFO(st.st_mode);
}

}  // namespace

bool is_pipe_or_character_device(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

struct SpecialFile::State {
  State(const asio::any_io_executor& executor, fs::path opened, int fd, bool is_pipe, CancelToken stop_token)
      : path(std::move(opened)),
        pipe(is_pipe),
        pollable(descriptor_pollable(fd)),
        descriptor(executor, fd),
        recheck(executor),
        stop(std::move(stop_token)) {}

  asio::awaitable<void> wait(WaitType what) {
    co_await special_file_wait(recheck, stop, pollable ? &descriptor : nullptr, what, path);
  }

  fs::path path;
  bool pipe;
  bool pollable;
  asio::posix::stream_descriptor descriptor;
  asio::steady_timer recheck;
  CancelToken stop;
};

SpecialFile::SpecialFile() = default;
SpecialFile::SpecialFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
SpecialFile::SpecialFile(SpecialFile&&) noexcept = default;
SpecialFile& SpecialFile::operator=(SpecialFile&&) noexcept = default;
SpecialFile::~SpecialFile() = default;

const fs::path& SpecialFile::path() const { return state_->path; }

asio::awaitable<SpecialFile> SpecialFile::open_for_writing(fs::path path) {
  const auto executor = co_await asio::this_coro::executor;
  const CancelToken stop = runtime_special_stop(executor);
  asio::steady_timer recheck(executor);
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      const bool pipe = special_descriptor_is_pipe(fd, path);
      co_return SpecialFile(std::make_unique<State>(executor, std::move(path), fd, pipe, stop));
    }
    const int err = errno;
    if (err == EINTR) continue;
    // ENXIO: a pipe nobody reads yet, which only its reader's open ends
    // (or a device node whose device is not there, which fails).
    if (err != ENXIO || !names_pipe(path)) special_file_failure("cannot open file", path, err);
    co_await special_file_wait(recheck, stop, nullptr, WaitType::wait_write, path);
  }
}

asio::awaitable<SpecialFile> SpecialFile::open_for_reading(fs::path path) {
  const auto executor = co_await asio::this_coro::executor;
  const CancelToken stop = runtime_special_stop(executor);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) special_file_failure("cannot open file", path, errno);
  const bool pipe = special_descriptor_is_pipe(fd, path);
  co_return SpecialFile(std::make_unique<State>(executor, std::move(path), fd, pipe, stop));
}

asio::awaitable<void> SpecialFile::write_all(std::string_view bytes) {
  State& s = *state_;
  while (!bytes.empty()) {
    const ssize_t wrote = platform::write_without_sigpipe(s.descriptor.native_handle(), bytes.data(), bytes.size());
    if (wrote > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
      continue;
    }
    const int err = wrote < 0 ? errno : EIO;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) special_file_failure("cannot write file", s.path, err);
    co_await s.wait(WaitType::wait_write);
  }
}

asio::awaitable<std::size_t> SpecialFile::read_some(char* data, std::size_t size) {
  State& s = *state_;
  for (;;) {
    if (s.pipe) {
      // A pipe reads as ended (0) while no writer has opened it yet: read
      // only once it has data, or had a writer that has gone.
      pollfd probe{.fd = s.descriptor.native_handle(), .events = POLLIN, .revents = 0};
      if (::poll(&probe, 1, 0) < 0 && errno != EINTR) special_file_failure("cannot read file", s.path, errno);
      if ((probe.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        co_await s.wait(WaitType::wait_read);
        continue;
      }
    }
    const ssize_t got = ::read(s.descriptor.native_handle(), data, size);
    if (got >= 0) co_return static_cast<std::size_t>(got);
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) special_file_failure("cannot read file", s.path, err);
    co_await s.wait(WaitType::wait_read);
  }
}

void stop_special_file_waits(const asio::any_io_executor& executor) { runtime_special_stop(executor).cancel(); }

}  // namespace tidewharf::core::async
