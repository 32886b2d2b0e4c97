#include "platform/child_process.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/process/v2/environment.hpp>
// Boost 1.81 leaves the POSIX set-up of process_environment out of its
// header-only build; its definition is inline, so taking it in here is safe.
#include <boost/process/v2/impl/environment.ipp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/start_dir.hpp>
#include <boost/process/v2/stdio.hpp>
#include <csignal>
#include <cstdlib>
#include <system_error>

#include "platform/process.hpp"

namespace tidewharf::platform {
namespace asio = boost::asio;
namespace bp = boost::process::v2;
using namespace asio::experimental::awaitable_operators;

namespace {

bool executable_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Puts the child in a process group of its own, so a kill of that group ends
// the tool and everything it started, never us.
struct OwnProcessGroup {
  template <class Launcher>
  bp::error_code on_exec_setup(Launcher&, const bp::filesystem::path&, const char* const*) {
    ::setpgid(0, 0);
    return {};
  }
};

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

asio::awaitable<CapturedRun> collect(Started& child) {
  auto outputs = co_await (drain(child.out) && drain(child.err));
  boost::system::error_code ec;
  int status = co_await child.process.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  CapturedRun run;
  run.out = std::move(std::get<0>(outputs));
  run.err = std::move(std::get<1>(outputs));
  run.exit_code = ec ? -1 : status;
  if (!ec) {
    int native = child.process.native_exit_code();
    if (WIFSIGNALED(native)) run.exit_code = 128 + WTERMSIG(native);
  }
  co_return run;
}

std::unique_ptr<Started> start(asio::any_io_executor ex, const ChildCommand& command) {
  auto path = find_program(command.program);
  if (!path) throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                     "cannot start " + command.program);
  // Our environment with the command's variables set on top of it.
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string_view::npos) env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  for (const auto& [k, v] : command.env) env[k] = v;
  std::vector<std::string> env_list;
  for (const auto& [k, v] : env) env_list.push_back(k + "=" + v);

  asio::readable_pipe out(ex), err(ex);
  bp::filesystem::path exe(path->string());
  bp::filesystem::path dir(command.working_dir.value_or(std::filesystem::current_path()).string());
  try {
    bp::process proc(ex, exe, command.args, bp::process_stdio{nullptr, out, err},
                     bp::process_environment(env_list), bp::process_start_dir(dir),
                     OwnProcessGroup{});
    return std::unique_ptr<Started>(new Started{std::move(proc), std::move(out), std::move(err)});
  } catch (const boost::system::system_error& e) {
    throw std::system_error(std::error_code(e.code()), "cannot start " + command.program);
  }
}

}  // namespace

std::optional<std::filesystem::path> find_program(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path path(name);
    return executable_file(path) ? std::optional(path) : std::nullopt;
  }
  const char* search = std::getenv("PATH");
  std::string_view rest = search ? search : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = rest.find(':');
    auto dir = rest.substr(0, colon);
    if (!dir.empty()) {
      auto candidate = std::filesystem::path(dir) / name;
      if (executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

asio::awaitable<CapturedRun> run_captured(ChildCommand command) {
  auto child = start(co_await asio::this_coro::executor, command);
  auto run = co_await collect(*child);
  co_return run;
}

asio::awaitable<std::optional<CapturedRun>> run_captured_for(ChildCommand command,
                                                             std::chrono::milliseconds limit) {
  auto ex = co_await asio::this_coro::executor;
  auto child = start(ex, command);
  asio::steady_timer timer(ex, limit);
  auto first = co_await (collect(*child) || timer.async_wait(asio::use_awaitable));
  if (first.index() == 0) co_return std::get<0>(std::move(first));
  // The limit passed: end the tool and whatever it started, then reap it so
  // no zombie stays behind.
  kill_process_tree(child->process.id());
  boost::system::error_code ec;
  child->process.wait(ec);
  co_return std::nullopt;
}

}  // namespace tidewharf::platform
