#pragma once

// The wire form of an HttpRequest, for the two transport files that send
// requests to the daemon (http_client.cpp, stream/client.cpp) and no one
// else: Beast is slow to compile.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "cli/http_client.hpp"

namespace tidewharf::cli {

// HTTP/1.1 to 127.0.0.1 on the request's port, "Connection: close", its
// headers, and the JSON body when it has one.
boost::beast::http::request<boost::beast::http::string_body> beast_request(HttpRequest request);

}  // namespace tidewharf::cli
