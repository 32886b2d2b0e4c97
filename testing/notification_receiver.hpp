#pragma once

// A loopback HTTP receiver standing in for the notification services and
// for the desktop program's notification endpoint: a table of routes (method
// and path to status, head lines and body; anything else answers 404) and a
// log of every request received. Optionally it listens as another user, to
// stand for a stale endpoint whose port another program took.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tidewharf::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(const std::string& name) const;
  std::string path() const { return target.substr(0, target.find('?')); }
};

struct ReceiverRoute {
  int status = 200;
  std::string body;
  std::string extra_head;  // header lines, each ending in "\r\n"
};

class NotificationReceiver {
 public:
  // Routes by "METHOD /path" (no query).
  explicit NotificationReceiver(std::map<std::string, ReceiverRoute> routes = {});
  ~NotificationReceiver();
  NotificationReceiver(const NotificationReceiver&) = delete;
  NotificationReceiver& operator=(const NotificationReceiver&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void set_route(const std::string& key, ReceiverRoute route);
  std::vector<ReceivedRequest> requests();
  // Waits until `count` requests have come, up to `seconds`.
  std::vector<ReceivedRequest> wait_for_requests(std::size_t count, int seconds = 20);

 private:
  void serve();

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, ReceiverRoute> routes_;
  std::vector<ReceivedRequest> requests_;
  std::thread thread_;
};

// A listener on a loopback port owned by another user (a child process
// that dropped to `uid`), which answers every request with 200 "{}". Needs
// root. The port is 0 when the child could not be started.
class ForeignListener {
 public:
  explicit ForeignListener(uid_t uid);
  ~ForeignListener();
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;
  std::uint16_t port() const { return port_; }
  // How many connections sent anything at all.
  int requests_seen();

 private:
  pid_t child_ = -1;
  int report_fd_ = -1;
  std::uint16_t port_ = 0;
  int seen_ = 0;
};

}  // namespace tidewharf::testing
