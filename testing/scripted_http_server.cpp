/*
 * One thread takes connections one after another: it reads a request, stores it, writes the
 * answer_ built once in the constructor, and closes. A connection whose request cannot be read is
 * closed without a record or an answer.
 */
#include "testing/scripted_http_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include "testing/http_request.hpp"
#include "testing/loopback_listener.hpp"

namespace tidewharf::testing {

ScriptedHttpServer::ScriptedHttpServer(int status, std::string content_type, std::string body,
                                       std::string extra_head)
    : answer_("HTTP/1.1 " + std::to_string(status) + " Scripted\r\nContent-Type: " + content_type + "\r\n" +
              extra_head + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
              body) {
  const LoopbackListener listener = listen_on_loopback();
  listener_ = listener.fd;
  port_ = listener.port;
  thread_ = std::thread([this] { serve(); });
}

// Shutting the listener down makes the blocked accept fail, which ends serve() and lets the join
// return.
ScriptedHttpServer::~ScriptedHttpServer() {
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  thread_.join();
}

std::vector<std::string> ScriptedHttpServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ScriptedHttpServer::serve() {
  while (true) {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    HttpRequest request;
    if (read_http_request(fd, request)) {
      {
        // Stored before the answer is written, so a client that has its answer finds its request
        // in requests().
        std::lock_guard lock(mutex_);
        requests_.push_back(request.head + "\r\n\r\n" + request.body);
      }
      write_all_to_socket(fd, answer_);
    }
    ::close(fd);
  }
}

}  // namespace tidewharf::testing
