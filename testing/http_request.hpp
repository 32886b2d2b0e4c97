#pragma once

// The request side of the small loopback HTTP stand-ins: one request read
// from a connected socket (head, then a Content-Length body), and bytes
// written whole. The stand-ins answer each request themselves.

#include <string>
#include <string_view>

namespace tidewharf::testing {

struct HttpRequest {
  std::string method;
  std::string target;
  std::string head;  // the request line and headers as received, without the blank line
  std::string body;
};

// False when the peer closed or failed before the whole request came.
bool read_http_request(int fd, HttpRequest& request);

// False when the peer is gone before every byte was sent.
bool write_all_to_socket(int fd, std::string_view bytes);

}  // namespace tidewharf::testing
