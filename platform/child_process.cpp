#include "platform/child_process.hpp"

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/process/v2/process.hpp>
#include <fcntl.h>
#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "platform/logging.hpp"
#include "platform/process.hpp"
#include "platform/spawn_plan.hpp"

namespace tidewharf::platform {
namespace asio = boost::asio;
namespace bp = boost::process::v2;
using namespace asio::experimental::awaitable_operators;

namespace {

asio::awaitable<std::string> drain(asio::readable_pipe& pipe) {
  std::string data;
  boost::system::error_code ec;
  co_await asio::async_read(pipe, asio::dynamic_buffer(data),
                            asio::redirect_error(asio::use_awaitable, ec));
  // asio::error::eof ends every successful read; anything else just ends the
  // capture with what arrived.
  co_return data;
}

struct Started {
  bp::process process;
  asio::readable_pipe out;
  asio::readable_pipe err;
};

// The exit code as CapturedRun gives it: 128 + the signal for a killed child.
int exit_code_from_status(int status) {
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Waits for the child's exit and collects it, never blocking the thread.
// The process library's own wait completes on any readiness of the
// child's process descriptor and then waits blocking, which a spurious
// wake-up (the event loop may report readiness for a reused descriptor)
// turns into a stalled thread. Here each wake-up only leads to a
// non-blocking look; a short re-check covers an exit between the look and
// the wait. Once collected the library's handle is let go, so its
// destructor never signals a pid that may since belong to another child.
asio::awaitable<int> await_child_exit(Started& child) {
  const pid_t pid = child.process.id();
  const auto executor = co_await asio::this_coro::executor;
  // A process descriptor of our own: readable once the child has exited.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) throw std::system_error(errno, std::generic_category(), "open a descriptor of the child");
  asio::posix::stream_descriptor exited(executor, pidfd);
  asio::steady_timer recheck(executor);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      child.process.detach();
      co_return exit_code_from_status(status);
    }
    if (r < 0) throw std::system_error(errno, std::generic_category(), "wait for child");
    recheck.expires_after(std::chrono::milliseconds(100));
    co_await (exited.async_wait(asio::posix::descriptor_base::wait_read, asio::as_tuple(asio::use_awaitable)) ||
              recheck.async_wait(asio::as_tuple(asio::use_awaitable)));
  }
}

asio::awaitable<CapturedRun> collect(Started& child) {
  auto outputs = co_await (drain(child.out) && drain(child.err));
  CapturedRun run;
  run.out = std::move(std::get<0>(outputs));
  run.err = std::move(std::get<1>(outputs));
  run.exit_code = co_await await_child_exit(child);
  co_return run;
}

// A pipe's two ends, closed unless handed on.
struct PipeEnds {
  int read = -1;
  int write = -1;
  PipeEnds() = default;
  PipeEnds(const PipeEnds&) = delete;
  PipeEnds& operator=(const PipeEnds&) = delete;
  ~PipeEnds() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  void open() {
    int fds[2];
    // Close-on-exec: a child started at the same time from another thread
    // must not hold this pipe open.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "create a pipe");
    read = fds[0];
    write = fds[1];
  }
};

// `capture`: both outputs to pipes; else every stream is the null device.
// Every child starts the same way, through spawn_child: in a process group
// of its own (a kill of that group ends the tool and what it started, never
// us), with only the standard descriptors it is given.
std::unique_ptr<Started> start(asio::any_io_executor ex, const ChildCommand& command, bool capture = true) {
  SpawnPlan plan{.program = program_to_start(command.program), .name = command.program};
  plan.argv = {plan.program.string()};
  plan.argv.insert(plan.argv.end(), command.args.begin(), command.args.end());
  plan.env = merged_environment(command.env);
  plan.grouping = ChildGrouping::NewGroup;
  plan.working_dir = command.working_dir;

  PipeEnds out_pipe, err_pipe;
  plan.streams[0] = StreamSource::file("/dev/null", O_RDONLY);
  if (capture) {
    out_pipe.open();
    err_pipe.open();
    plan.streams[1] = StreamSource::duplicate(out_pipe.write);
    plan.streams[2] = StreamSource::duplicate(err_pipe.write);
  } else {
    plan.streams[1] = StreamSource::file("/dev/null", O_WRONLY);
    plan.streams[2] = StreamSource::duplicate(1);
  }
  const pid_t pid = spawn_child(std::move(plan));
  auto started = std::unique_ptr<Started>(new Started{bp::process(ex, pid), asio::readable_pipe(ex), asio::readable_pipe(ex)});
  if (capture) {
    started->out.assign(std::exchange(out_pipe.read, -1));
    started->err.assign(std::exchange(err_pipe.read, -1));
  }
  return started;
}

// Kills the child's whole process group unless dismissed: a run its caller
// abandons (a cancelled wait, a failure, a destroyed frame) takes the tool
// and whatever the tool started with it, not the tool alone. Made after the
// child, so the group is killed before the child's handle goes.
class GroupKillUnlessDismissed {
 public:
  explicit GroupKillUnlessDismissed(const Started& child) : child_(&child) {}
  ~GroupKillUnlessDismissed() {
    if (child_) kill_process_tree(child_->process.id());
  }
  GroupKillUnlessDismissed(const GroupKillUnlessDismissed&) = delete;
  GroupKillUnlessDismissed& operator=(const GroupKillUnlessDismissed&) = delete;
  void dismiss() { child_ = nullptr; }

 private:
  const Started* child_;
};

// What a pipe's reader hands the consumer: a line, the pipe's end, or the
// failure that ended it.
struct PipeMessage {
  ChildStream stream = ChildStream::Out;
  bool ended = false;
  std::error_code error;
  std::string text;
};

}  // namespace

struct ChildLines::State {
  State(asio::strand<asio::any_io_executor> s, std::unique_ptr<Started> c)
      : strand(s), child(std::move(c)), channel(s, 64) {}
  asio::strand<asio::any_io_executor> strand;
  std::unique_ptr<Started> child;
  asio::experimental::concurrent_channel<void(boost::system::error_code, PipeMessage)> channel;
  int open = 2;  // pipes not yet ended, as the consumer has seen them
  bool reaped = false;  // the exit has been collected: the pid is no longer ours
};

namespace {

asio::awaitable<void> read_pipe_lines(std::shared_ptr<ChildLines::State> s, asio::readable_pipe& pipe,
                                      ChildStream stream) {
  std::string buffer;
  auto send = [&s](PipeMessage message) -> asio::awaitable<bool> {
    auto [ec] = co_await s->channel.async_send(boost::system::error_code{}, std::move(message),
                                               asio::as_tuple(asio::use_awaitable));
    co_return !ec;
  };
  // Each message is named before it is sent: a braced temporary inside
  // co_await is destroyed twice by this compiler.
  for (;;) {
    auto [ec, n] = co_await asio::async_read_until(pipe, asio::dynamic_buffer(buffer), '\n',
                                                   asio::as_tuple(asio::use_awaitable));
    PipeMessage message{.stream = stream};
    if (!ec) {
      message.text = buffer.substr(0, n - 1);
      buffer.erase(0, n);
      if (!message.text.empty() && message.text.back() == '\r') message.text.pop_back();
      if (!co_await send(std::move(message))) co_return;
      continue;
    }
    // Closed by the owner going away: nobody is left to tell.
    if (ec == asio::error::operation_aborted) co_return;
    if (ec != asio::error::eof) {
      message.error = std::error_code(ec);
      co_await send(std::move(message));
      co_return;
    }
    if (!buffer.empty()) {
      PipeMessage last{.stream = stream, .text = std::move(buffer)};
      if (!co_await send(std::move(last))) co_return;
    }
    message.ended = true;
    co_await send(std::move(message));
    co_return;
  }
}

// The readers never throw; a failure escaping one anyway is not hidden.
void rethrow_reader_failure(std::exception_ptr failure) {
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

ChildLines::ChildLines(const asio::any_io_executor& executor, const ChildCommand& command) {
  auto strand = asio::make_strand(executor);
  state_ = std::make_shared<State>(strand, start(strand, command));
  asio::co_spawn(strand, read_pipe_lines(state_, state_->child->out, ChildStream::Out), rethrow_reader_failure);
  asio::co_spawn(strand, read_pipe_lines(state_, state_->child->err, ChildStream::Err), rethrow_reader_failure);
}

ChildLines::~ChildLines() {
  if (!state_) return;
  kill();
  // The readers stop once their pipes close; the process handle reaps the
  // killed child when the state goes.
  asio::post(state_->strand, [s = state_] {
    boost::system::error_code ignored;
    s->child->out.close(ignored);
    s->child->err.close(ignored);
    s->channel.close();
  });
}

int ChildLines::pid() const { return state_->child->process.id(); }

asio::awaitable<std::optional<ChildLine>> ChildLines::next() {
  while (state_->open > 0) {
    auto [ec, message] = co_await state_->channel.async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) throw std::system_error(std::error_code(ec), "read child output");
    if (message.ended) {
      --state_->open;
      continue;
    }
    if (message.error) throw std::system_error(message.error, "read child output");
    co_return ChildLine{message.stream, std::move(message.text)};
  }
  co_return std::nullopt;
}

bool ChildLines::exited() {
  if (state_->reaped) return true;
  boost::system::error_code ec;
  const bool running = state_->child->process.running(ec);
  if (ec) throw std::system_error(std::error_code(ec), "query child status");
  state_->reaped = !running;
  return state_->reaped;
}

void ChildLines::kill() {
  if (state_->reaped) return;
  boost::system::error_code ec;
  if (state_->child->process.running(ec) || ec) {
    kill_process_tree(pid());
  } else {
    state_->reaped = true;
  }
}

asio::awaitable<int> ChildLines::wait() {
  if (state_->reaped) co_return state_->child->process.exit_code();
  const int code = co_await await_child_exit(*state_->child);
  state_->reaped = true;
  co_return code;
}

struct ChildPipes::State {
  std::unique_ptr<Started> child;
  std::string err_buffer;
  std::size_t err_taken = 0;  // bytes of err_buffer already handed out
  bool err_ended = false;
  bool reaped = false;
};

ChildPipes::ChildPipes(const asio::any_io_executor& executor, const ChildCommand& command)
    : state_(std::make_unique<State>()) {
  state_->child = start(executor, command);
}

ChildPipes::~ChildPipes() { kill(); }

int ChildPipes::pid() const { return state_->child->process.id(); }

std::optional<std::string> ChildPipes::buffered_err_line() {
  State& s = *state_;
  const auto newline = s.err_buffer.find('\n', s.err_taken);
  if (newline == std::string::npos) return std::nullopt;
  std::size_t end = newline;
  if (end > s.err_taken && s.err_buffer[end - 1] == '\r') --end;
  std::string line = s.err_buffer.substr(s.err_taken, end - s.err_taken);
  s.err_taken = newline + 1;
  return line;
}

asio::awaitable<std::optional<std::string>> ChildPipes::next_err_line() {
  State& s = *state_;
  // Lines are cut from one buffer that is compacted only once most of it
  // has been handed out, so a burst of short lines costs no copy per line.
  constexpr std::size_t kReadChunk = 8192;
  for (;;) {
    if (auto line = buffered_err_line()) co_return line;
    if (s.err_ended) {
      if (s.err_taken == s.err_buffer.size()) co_return std::nullopt;
      std::string last = s.err_buffer.substr(s.err_taken);
      s.err_taken = s.err_buffer.size();
      co_return last;
    }
    if (s.err_taken > 0 && s.err_taken * 2 >= s.err_buffer.size()) {
      s.err_buffer.erase(0, s.err_taken);
      s.err_taken = 0;
    }
    const std::size_t had = s.err_buffer.size();
    s.err_buffer.resize(had + kReadChunk);
    auto [ec, n] = co_await s.child->err.async_read_some(asio::buffer(s.err_buffer.data() + had, kReadChunk),
                                                         asio::as_tuple(asio::use_awaitable));
    s.err_buffer.resize(had + n);
    if (ec == asio::error::eof) {
      s.err_ended = true;
    } else if (ec) {
      throw std::system_error(std::error_code(ec), "read child output");
    }
  }
}

asio::awaitable<std::string> ChildPipes::read_out() {
  std::string data = co_await drain(state_->child->out);
  co_return data;
}

asio::awaitable<std::size_t> ChildPipes::read_out_some(char* data, std::size_t size) {
  boost::system::error_code ec;
  const std::size_t n = co_await state_->child->out.async_read_some(
      asio::buffer(data, size), asio::redirect_error(asio::use_awaitable, ec));
  // The end, and any failure of the pipe, end the output: a read that
  // fails gives no bytes.
  co_return n;
}

void ChildPipes::kill() {
  if (!state_ || state_->reaped) return;
  boost::system::error_code ec;
  if (state_->child->process.running(ec) || ec) {
    kill_process_tree(pid());
  } else {
    state_->reaped = true;
  }
}

asio::awaitable<int> ChildPipes::wait() {
  if (state_->reaped) co_return state_->child->process.exit_code();
  const int code = co_await await_child_exit(*state_->child);
  state_->reaped = true;
  co_return code;
}

asio::awaitable<CapturedRun> run_captured(ChildCommand command) {
  auto child = start(co_await asio::this_coro::executor, command);
  GroupKillUnlessDismissed abandoned(*child);
  auto run = co_await collect(*child);
  abandoned.dismiss();
  co_return run;
}

asio::awaitable<std::optional<CapturedRun>> run_captured_for(ChildCommand command,
                                                             std::chrono::milliseconds limit) {
  auto ex = co_await asio::this_coro::executor;
  auto child = start(ex, command);
  GroupKillUnlessDismissed abandoned(*child);
  asio::steady_timer timer(ex, limit);
  auto first = co_await (collect(*child) || timer.async_wait(asio::use_awaitable));
  abandoned.dismiss();
  if (first.index() == 0) co_return std::get<0>(std::move(first));
  // The limit passed: end the tool and whatever it started, then reap it so
  // no zombie stays behind.
  kill_process_tree(child->process.id());
  boost::system::error_code ec;
  child->process.wait(ec);
  co_return std::nullopt;
}

pid_t spawn_reaped(const asio::any_io_executor& executor, const ChildCommand& command) {
  std::shared_ptr<Started> child = start(executor, command, false);
  const pid_t pid = child->process.id();
  auto reap = [](std::shared_ptr<Started> running) -> asio::awaitable<void> {
    try {
      co_await await_child_exit(*running);
    } catch (const std::system_error& e) {
      // Nobody waits for a detached child: its lost exit is only worth a note.
      module_logger("platform.child")->warn("could not collect the exit of child {}: {}", running->process.id(),
                                            e.what());
    }
  };
  asio::co_spawn(executor, reap(std::move(child)), asio::detached);
  return pid;
}

}  // namespace tidewharf::platform
