#pragma once

#include <exception>
#include <string>
#include <vector>

namespace tidewharf::daemon {

// A failure of the daemon: a message and the ordered chain of its causes,
// outermost first, so the last cause is where the failure arose. A layer that
// adds context makes its text the message and the earlier error a cause.
class DaemonError : public std::exception {
 public:
  explicit DaemonError(std::string message, std::vector<std::string> causes = {})
      : message_(std::move(message)), causes_(std::move(causes)) {}

  // `message` over `cause`: the cause's own message and chain follow it.
  static DaemonError wrap(std::string message, const std::exception& cause);
  // The same over whatever exception `cause` holds.
  static DaemonError wrap(std::string message, std::exception_ptr cause);

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }

  // The message, then (with causes) a blank line, "Caused by:" and one entry
  // per cause: indented by four spaces when there is one, else numbered.
  std::string report() const;

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

// The text one exception contributes to a chain: a system error gives its
// system description, any other exception its what().
std::string cause_text(const std::exception& e);

}  // namespace tidewharf::daemon
