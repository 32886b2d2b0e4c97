/*
 * Turns failures into a message with a flat chain of causes and prints that chain. Both wrap
 * overloads end in the same place: the exception_ptr one rethrows to recover the exception, then
 * hands it to the other, which uses cause_text for anything that is not a DaemonError.
 */
#include "daemon/daemon_error.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace tidewharf::daemon {

std::string cause_text(const std::exception& e) {
  // A file-system error's what() repeats the operation and the paths, which
  // the outer message already names; the chain keeps the system's words.
  if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    return fs->code().message();
  }
  if (const auto* sys = dynamic_cast<const std::system_error*>(&e)) return sys->code().message();
  return e.what();
}

DaemonError DaemonError::wrap(std::string message, const std::exception& cause) {
  std::vector<std::string> causes;
  // A DaemonError is unfolded rather than nested: wrapping "b" with causes {"c"} under "a" gives
  // "a" with {"b", "c"}.
  if (const auto* inner = dynamic_cast<const DaemonError*>(&cause)) {
    causes.push_back(inner->message());
    causes.insert(causes.end(), inner->causes().begin(), inner->causes().end());
  } else {
    causes.push_back(cause_text(cause));
  }
  return DaemonError(std::move(message), std::move(causes));
}

DaemonError DaemonError::wrap(std::string message, std::exception_ptr cause) {
  try {
    // The pointer must hold an exception, since rethrowing a null one is undefined.
    std::rethrow_exception(cause);
  } catch (const std::exception& e) {
    return wrap(std::move(message), e);
  } catch (...) {
    return DaemonError(std::move(message), {"unknown failure"});
  }
}

namespace {

// Continuation lines of a cause that runs over several lines.
std::string indent_continuations(const std::string& text, std::size_t width) {
  std::string out;
  const std::string pad(width, ' ');
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out += pad;
  }
  return out;
}

}  // namespace

std::string DaemonError::report() const {
  std::string out = message_;
  if (causes_.empty()) return out;
  out += "\n\nCaused by:";
  if (causes_.size() == 1) {
    out += "\n    " + indent_continuations(causes_[0], 4);
    return out;
  }
  for (std::size_t i = 0; i < causes_.size(); ++i) {
    // The number is padded to five columns and ": " adds two, so continuation lines are indented
    // by seven to line up with the text.
    out += fmt::format("\n{:>5}: {}", i, indent_continuations(causes_[i], 7));
  }
  return out;
}

}  // namespace tidewharf::daemon
