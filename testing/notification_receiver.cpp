/*
 * Runs small HTTP/1.1 servers on loopback ports for tests to send requests to.
 * NotificationReceiver serves from a thread in this process: serve() reads and parses one request,
 * looks up its route, logs it and answers, then takes the next connection. The routes and the log
 * are shared with the test's thread under one mutex, and a condition variable announces each
 * arrival. ForeignListener forks a child instead, and learns through a pipe when it listens and
 * how many connections sent it something.
 */
#include "testing/notification_receiver.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>

#include "testing/loopback_listener.hpp"

namespace tidewharf::testing {
namespace {

bool receiver_same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Reads one request: head, then as much body as Content-Length says.
std::string receiver_read_request(int fd) {
  std::string request;
  char buf[4096];
  // Stays npos until the head is complete, so the loop reads on; then it is the full length, head,
  // blank line and body. If the peer closes early, what came so far is returned.
  std::size_t wanted = std::string::npos;
  while (request.size() < wanted) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
    const auto head_end = request.find("\r\n\r\n");
    if (head_end != std::string::npos && wanted == std::string::npos) {
      std::size_t length = 0;
      std::string head = request.substr(0, head_end);
      for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const auto at = head.find("content-length:");
      // 15 is the length of "content-length:"; stoul skips the blanks after it and stops at the
      // line's end, so "content-length: 12" gives 12.
      if (at != std::string::npos) length = std::stoul(head.substr(at + 15));
      wanted = head_end + 4 + length;
    }
  }
  return request;
}

ReceivedRequest receiver_parse_request(const std::string& raw) {
  ReceivedRequest r;
  const auto head_end = raw.find("\r\n\r\n");
  // Without a blank line head_end is npos, so all of the text is taken as head and the body stays
  // empty.
  const std::string head = raw.substr(0, head_end);
  if (head_end != std::string::npos) r.body = raw.substr(head_end + 4);
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  // The target lies between the first and the last space: in "POST /hook?x=1 HTTP/1.1" these are
  // at 4 and 14, which gives the nine characters "/hook?x=1". With a single space both are equal
  // and the target stays empty.
  const auto sp1 = first.find(' '), sp2 = first.rfind(' ');
  r.method = first.substr(0, sp1);
  if (sp1 != std::string::npos && sp2 > sp1) r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  while (line_end != std::string::npos) {
    const auto start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    r.headers.emplace_back(line.substr(0, colon), value);
  }
  return r;
}

// A write may take only part of the text, so it goes on from where the last one stopped; an error
// ends it without a report.
void receiver_write_all(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::write(fd, text.data() + sent, text.size() - sent);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Each connection carries one exchange, hence "Connection: close". extra_head goes in as it is, so
// its lines must bring their own "\r\n".
std::string receiver_answer(int status, const std::string& extra_head, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " Receiver\r\nContent-Type: application/json\r\n" + extra_head +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (receiver_same_name(key, name)) return value;
  }
  return std::nullopt;
}

NotificationReceiver::NotificationReceiver(std::map<std::string, ReceiverRoute> routes) : routes_(std::move(routes)) {
  const LoopbackListener listener = listen_on_loopback();
  listener_ = listener.fd;
  port_ = listener.port;
  // Started last, since serve() uses the listener, the mutex and the routes at once.
  thread_ = std::thread([this] { serve(); });
}

// Shutting the listener down wakes the accept() that serve() blocks in; it then fails and the
// thread returns. An exchange already accepted is finished first, and the join waits for it.
NotificationReceiver::~NotificationReceiver() {
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  thread_.join();
}

void NotificationReceiver::set_route(const std::string& key, ReceiverRoute route) {
  std::lock_guard lock(mutex_);
  routes_[key] = std::move(route);
}

// Returns a copy, as serve() may append to the log while the caller looks at it.
std::vector<ReceivedRequest> NotificationReceiver::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Counts from the receiver's start, not from this call. On a timeout it returns the shorter log,
// so callers must check the size.
std::vector<ReceivedRequest> NotificationReceiver::wait_for_requests(std::size_t count, int seconds) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, std::chrono::seconds(seconds), [&] { return requests_.size() >= count; });
  return requests_;
}

void NotificationReceiver::serve() {
  while (true) {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    ReceivedRequest request = receiver_parse_request(receiver_read_request(fd));
    ReceiverRoute route{404, R"({"message":"no such route"})", {}};
    {
      // The request is logged before its answer is written, so a client that has its answer finds
      // its request in requests(). The lock is not held while reading or writing the socket.
      std::lock_guard lock(mutex_);
      // The query is left out of the key: "POST /hook?x=1" looks up "POST /hook". The request must
      // be moved into the log only after this.
      const auto found = routes_.find(request.method + " " + request.path());
      if (found != routes_.end()) route = found->second;
      requests_.push_back(std::move(request));
    }
    arrived_.notify_all();
    receiver_write_all(fd, receiver_answer(route.status, route.extra_head, route.body));
    ::close(fd);
  }
}

ForeignListener::ForeignListener(uid_t uid) {
  int report[2];
  if (::pipe(report) != 0) return;
  const LoopbackListener probe = listen_on_loopback();
  // The child takes the port over: it binds it again as the other user.
  const std::uint16_t port = probe.port;
  ::close(probe.fd);
  child_ = ::fork();
  if (child_ == 0) {
    ::close(report[0]);
    // The group goes first, because after setuid() the process no longer has the right to change
    // it.
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) _exit(1);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) _exit(1);
    const char ready = 'r';
    // Sent only once listen() has succeeded, so a port the parent reports already takes
    // connections.
    if (::write(report[1], &ready, 1) != 1) _exit(1);
    while (true) {
      const int c = ::accept(fd, nullptr, nullptr);
      if (c < 0) _exit(0);
      char buf[4096];
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n > 0) {
        const char seen = 's';
        // One byte for each connection that sent something, written before the answer, so a client
        // that has its answer is already counted.
        if (::write(report[1], &seen, 1) != 1) _exit(1);
      }
      receiver_write_all(c, receiver_answer(200, {}, "{}"));
      ::close(c);
    }
  }
  ::close(report[1]);
  report_fd_ = report[0];
  if (child_ < 0) return;
  // If the child exits early, the pipe's end also wakes poll(), and the read then gets no byte;
  // port_ stays 0, as it does after five seconds of silence.
  pollfd p{report_fd_, POLLIN, 0};
  char first = 0;
  if (::poll(&p, 1, 5000) == 1 && ::read(report_fd_, &first, 1) == 1 && first == 'r') port_ = port;
  ::fcntl(report_fd_, F_SETFL, O_NONBLOCK);
}

ForeignListener::~ForeignListener() {
  // The check matters: kill() with -1 would signal every process it may reach.
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  if (report_fd_ >= 0) ::close(report_fd_);
}

// Empties the pipe and adds its bytes to the running total. The read end is non-blocking, so this
// returns at once when nothing new came.
int ForeignListener::requests_seen() {
  char buf[64];
  ssize_t n;
  while ((n = ::read(report_fd_, buf, sizeof buf)) > 0) seen_ += static_cast<int>(n);
  return seen_;
}

}  // namespace tidewharf::testing
