#include "testing/other_user.hpp"

#include <sstream>

#include "testing/run_command.hpp"

namespace tidewharf::testing {

namespace {

// The text as one word of a shell command line.
std::string shell_word(const std::string& text) {
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace

OtherUserAttempt reach_port_as_nobody(std::uint16_t port, const std::string& target) {
  // A write to a connection the far side has reset fails instead of killing
  // the shell; cat's own complaint about the reset is not an answer.
  const std::string script =
      "trap '' PIPE; id -un || exit 3; "
      "exec 2>/dev/null 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + " || { echo refused; exit 0; }; "
      "printf 'GET " + target + " HTTP/1.0\\r\\n\\r\\n' >&3; "
      "reply=$(timeout 5 cat <&3); rc=$?; "
      "if [ $rc -eq 124 ]; then echo open; elif [ -z \"$reply\" ]; then echo closed; "
      "else printf 'answered: %s\\n' \"$reply\"; fi";
  OtherUserAttempt attempt;
  const std::string out = run_command("runuser -u nobody -- bash -c " + shell_word(script) + " 2>&1", &attempt.status);
  std::istringstream lines(out);
  std::getline(lines, attempt.user);
  std::getline(lines, attempt.outcome, '\0');
  while (!attempt.outcome.empty() && attempt.outcome.back() == '\n') attempt.outcome.pop_back();
  return attempt;
}

}  // namespace tidewharf::testing
