// PID 1 of the test distro's PID namespace: reaps every orphan the engine
// leaves and ends on SIGTERM. Its name shares nothing with the engine's
// processes, so a stop's "pkill -f 'sleep infinity'" leaves it alone.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

int main() {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  for (;;) {
    int signal_number = 0;
    sigwait(&all, &signal_number);
    if (signal_number == SIGTERM || signal_number == SIGINT) return 0;
    if (signal_number == SIGCHLD) {
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
    }
  }
}
