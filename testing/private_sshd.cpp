/*
 * Starts a separate sshd from an edited copy of the fixture's configuration and controls it with
 * signals, and provides a listener that stays silent. The constructor returns only once the
 * server's port accepts connections, and throws with the server's log if that does not happen.
 */
#include "testing/private_sshd.hpp"

#include "testing/loopback_listener.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tidewharf::testing {

PrivateSshd::PrivateSshd(const TestSshd& base, const std::vector<std::string>& host_keys,
                         const std::vector<std::string>& extra_config) {
  port_ = unused_loopback_port();
  std::istringstream in(read_file(base.dir / "sshd_config"));
  std::ofstream cfg(dir_ / "sshd_config");
  for (std::string line; std::getline(in, line);) {
    // sshd would add up repeated Port and HostKey lines, so the fixture's own must go before the
    // new ones are written.
    if (line.rfind("Port ", 0) == 0 || line.rfind("HostKey ", 0) == 0 || line.rfind("PidFile ", 0) == 0) continue;
    cfg << line << "\n";
  }
  cfg << "Port " << port_ << "\nPidFile " << (dir_ / "sshd.pid").string() << "\n";
  for (const auto& key : host_keys) cfg << "HostKey " << (base.dir / key).string() << "\n";
  // For most keywords sshd keeps the first value it reads, so a line added here does not override
  // one copied above.
  for (const auto& line : extra_config) cfg << line << "\n";
  // Flushes the file before the child reads it.
  cfg.close();

  const std::string log = (dir_ / "sshd.log").string(), config = (dir_ / "sshd_config").string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Tries 200 times, 20 ms apart, so about four seconds of waiting. An sshd that exits meanwhile,
  // over a bad configuration line say, is noticed at once through waitpid().
  for (int i = 0; i < 200; ++i) {
    if (loopback_port_accepts(port_)) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("private sshd exited: " + log_text());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("private sshd did not listen: " + log_text());
}

PrivateSshd::~PrivateSshd() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // A paused server takes its SIGTERM once it runs again.
  ::kill(pid_, SIGCONT);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

void PrivateSshd::pause() { ::kill(pid_, SIGSTOP); }

void PrivateSshd::resume() { ::kill(pid_, SIGCONT); }

std::string PrivateSshd::log_text() const { return read_file(dir_ / "sshd.log"); }

SilentListener::SilentListener() {
  // Nothing here calls accept(): the kernel completes connections into the backlog, where they
  // wait unanswered.
  const LoopbackListener listener = listen_on_loopback();
  fd_ = listener.fd;
  port_ = listener.port;
}

SilentListener::~SilentListener() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tidewharf::testing
