/*
 * Runs one accepting thread and a worker thread per connection, so a held or paused connection
 * does not stop others from being answered. A worker reads one request: a ping is answered
 * straight away, while anything else is recorded, takes the front script from the queue and is
 * played by its fields. The queue, the records and the close count are shared with the test's
 * thread under mutex_, and changed_ is notified after a change that a wait_for_ call looks for.
 * The wake_ pipe ends the accept loop, pauses and holds at destruction.
 */
#include "testing/scripted_daemon.hpp"

#include "testing/errno_error.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "testing/http_request.hpp"
#include "testing/loopback_listener.hpp"

namespace tidewharf::testing {

namespace {

constexpr const char* kToken = "scripted-daemon-token";

std::string status_text(unsigned status) {
  switch (status) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Gives the digits for a chunk's size line, lowest first, each put in front of the last: 26 yields
// 'a', then '1', so "1a". The do-while makes 0 come out as "0" rather than empty.
std::string hex(std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[n % 16]);
    n /= 16;
  } while (n != 0);
  return out;
}

}  // namespace

ScriptedDaemon::ScriptedDaemon(const std::filesystem::path& data_dir) {
  if (::pipe(wake_) != 0) fail_with_errno("pipe");
  const auto listener = listen_on_loopback();
  listener_ = listener.fd;
  port_ = listener.port;

  std::filesystem::create_directories(data_dir);
  // The pid is the test process's own, since the daemon is only threads inside it.
  const nlohmann::json discovery = {{"version", 1},      {"pid", ::getpid()},
                                    {"port", port_},     {"token", kToken},
                                    {"startedAt", "2026-01-01T00:00:00Z"}};
  std::ofstream(data_dir / "daemon-ipc.json") << discovery.dump();
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The byte written to the pipe is never read, so wake_[0] stays readable and ends each poll on it,
// however many threads wait.
ScriptedDaemon::~ScriptedDaemon() {
  stopping_ = true;
  (void)!::write(wake_[1], "x", 1);
  {
    // WebSocket workers block in reads that do not watch wake_, so their sockets are shut down to
    // end those reads.
    std::lock_guard lock(mutex_);
    for (const int fd : websocket_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  // accept_loop appends to workers_, so it must have ended before the vector is walked. The
  // descriptors are closed last, when these threads no longer use them.
  acceptor_.join();
  for (std::thread& t : workers_) t.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void ScriptedDaemon::play(Script script) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(script));
}

std::vector<ScriptedDaemon::Request> ScriptedDaemon::posts() {
  std::lock_guard lock(mutex_);
  return posts_;
}

bool ScriptedDaemon::wait_for_posts(std::size_t n, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return posts_.size() >= n; });
}

bool ScriptedDaemon::wait_for_client_close(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The count is never reset, so one close satisfies later calls too.
  return changed_.wait_for(lock, limit, [&] { return client_closes_ > 0; });
}

bool ScriptedDaemon::wait_for_websocket_sessions(std::size_t n, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return websocket_sessions_.size() >= n; });
}

std::vector<std::vector<std::string>> ScriptedDaemon::websocket_sessions() {
  std::lock_guard lock(mutex_);
  return websocket_sessions_;
}

bool ScriptedDaemon::wait_for_websocket_record(const std::string& text, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    return std::any_of(websocket_records_.begin(), websocket_records_.end(),
                       [&](const std::string& entry) { return entry.find(text) != std::string::npos; });
  });
}

// The type and payload go in unescaped, so the payload must already be JSON: (3, "log", "{}")
// gives {"seq":3,"type":"log","payload":{}} and a newline.
std::string ScriptedDaemon::frame(std::uint64_t seq, const std::string& type, const std::string& payload_json) {
  std::string line = "{\"seq\":" + std::to_string(seq) + ",\"type\":\"" + type + "\"";
  if (!payload_json.empty()) line += ",\"payload\":" + payload_json;
  return line + "}\n";
}

void ScriptedDaemon::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    workers_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void ScriptedDaemon::serve(int fd) {
  Request request;
  if (!read_http_request(fd, request)) return;
  if (request.method == "GET" && request.target == "/_ipc/ping") {
    const std::string body = nlohmann::json{{"version", 1},
                                            {"pid", ::getpid()},
                                            {"startedAt", "2026-01-01T00:00:00Z"}}
                                 .dump();
    write_all_to_socket(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    return;
  }
  std::optional<Script> script;
  {
    // Recording the request and taking its script under one lock keeps them in step: of two
    // concurrent requests, the one recorded first gets the earlier script.
    std::lock_guard lock(mutex_);
    posts_.push_back(request);
    if (!scripts_.empty()) {
      script = std::move(scripts_.front());
      scripts_.pop_front();
    }
  }
  changed_.notify_all();
  if (!script) {
    write_all_to_socket(fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  auto hold_until_client_closes = [&] {
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (fds[0].revents) {
        char c;
        // Bytes the client still sends are read and dropped; 0 (closed) or an error counts as its
        // close. A wake-up returns without counting.
        if (::recv(fd, &c, 1, 0) <= 0) {
          {
            std::lock_guard lock(mutex_);
            ++client_closes_;
          }
          changed_.notify_all();
          return;
        }
      }
    }
  };
  if (script->websocket) {
    {
      std::lock_guard lock(mutex_);
      websocket_fds_.push_back(fd);
    }
    // Blocks until the session is over, so mutex_ must not be held here: the callback locks it for
    // each record.
    auto received = play_websocket(fd, request.head, *script->websocket, [this](const std::string& entry) {
      {
        std::lock_guard lock(mutex_);
        websocket_records_.push_back(entry);
      }
      changed_.notify_all();
    });
    {
      // The number must leave the list before the worker closes fd, or the destructor could shut
      // down an unrelated descriptor that reuses it.
      std::lock_guard lock(mutex_);
      std::erase(websocket_fds_, fd);
      websocket_sessions_.push_back(std::move(received));
    }
    changed_.notify_all();
    return;
  }
  if (!script->send_head) {
    hold_until_client_closes();
    return;
  }
  std::string head = "HTTP/1.1 " + std::to_string(script->status) + " " + status_text(script->status) + "\r\n";
  if (!script->content_type.empty()) head += "Content-Type: " + script->content_type + "\r\n";
  head += script->chunked ? "Transfer-Encoding: chunked\r\n" : "Connection: close\r\n";
  head += "\r\n";
  if (!write_all_to_socket(fd, head)) return;
  for (const auto& step : script->steps) {
    if (step.pause.count() > 0) {
      // The pause is a poll on the wake pipe: 0 means the time has passed, more than 0 that the
      // daemon is going away.
      pollfd wake{wake_[0], POLLIN, 0};
      if (::poll(&wake, 1, static_cast<int>(step.pause.count())) > 0) return;
    }
    // An empty step is a pause alone. Sent chunked it would read "0\r\n\r\n", which ends the body.
    if (step.bytes.empty()) continue;
    const std::string bytes = script->chunked ? hex(step.bytes.size()) + "\r\n" + step.bytes + "\r\n" : step.bytes;
    if (!write_all_to_socket(fd, bytes)) return;
  }
  if (script->hold_open) {
    hold_until_client_closes();
    return;
  }
  if (script->chunked && script->last_chunk) write_all_to_socket(fd, "0\r\n\r\n");
  ::shutdown(fd, SHUT_WR);
}

}  // namespace tidewharf::testing
