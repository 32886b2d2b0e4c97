/*
 * Takes one request off a socket in two stages: it receives until the blank line, splits method
 * and target out of the head, then receives until the body reaches Content-Length. Sending loops
 * in the same way until no bytes are left. Nothing is kept between calls.
 */
#include "testing/http_request.hpp"

#include <sys/socket.h>

#include <cstddef>

namespace tidewharf::testing {

namespace {

std::string lower_ascii(std::string_view text) {
  std::string lower;
  lower.reserve(text.size());
  for (const char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

}  // namespace

bool read_http_request(int fd, HttpRequest& request) {
  std::string data;
  char buf[4096];
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
    // Searching all the data again finds a blank line that was split between two receives.
    head_end = data.find("\r\n\r\n");
  }
  request.head = data.substr(0, head_end);
  const auto method_end = request.head.find(' ');
  request.method = request.head.substr(0, method_end);
  const auto target_start = method_end == std::string::npos ? request.head.size() : method_end + 1;
  request.target = request.head.substr(target_start, request.head.find(' ', target_start) - target_start);
  std::size_t length = 0;
  const std::string lower = lower_ascii(request.head);
  if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
    // The marker is 17 characters long, and stoul skips the space after it and stops at the line
    // end.
    length = std::stoul(lower.substr(at + 17));
  }
  // Body bytes that arrived together with the head count towards the length.
  request.body = data.substr(head_end + 4);
  while (request.body.size() < length) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    request.body.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

bool write_all_to_socket(int fd, std::string_view bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    // MSG_NOSIGNAL makes a vanished peer an error return instead of a SIGPIPE.
    const ssize_t w = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (w <= 0) return false;
    sent += static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace tidewharf::testing
