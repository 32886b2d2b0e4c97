#pragma once

// A POST to a local server made by a real curl process, for the tests that
// call an endpoint as its users do.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/child_process.hpp"
#include "testing/async.hpp"

namespace tidewharf::testing {

struct CurlAnswer {
  int status = 0;
  std::string body;
};

// POSTs the body to the path on 127.0.0.1:port with the bearer token,
// declared as JSON, with the extra headers ("Name: value"); the status and
// the body.
inline CurlAnswer curl_post(std::uint16_t port, const std::string& token, const std::string& path,
                            const std::string& body, const std::vector<std::string>& headers = {}) {
  std::vector<std::string> args = {"-s", "-o", "-", "-w", "\n%{http_code}", "-H", "Authorization: Bearer " + token,
                                   "-H", "Content-Type: application/json", "--data-binary", body};
  for (const auto& header : headers) {
    args.emplace_back("-H");
    args.push_back(header);
  }
  args.push_back("http://127.0.0.1:" + std::to_string(port) + path);
  const auto run = run_async(platform::run_captured({.program = "curl", .args = std::move(args)}));
  const auto cut = run.out.rfind('\n');
  return {std::stoi(run.out.substr(cut + 1)), run.out.substr(0, cut)};
}

}  // namespace tidewharf::testing
