#pragma once

// A release feed over HTTPS for the managed-tool tests: a "web" listener
// (release documents, redirects) and an "asset" listener (release files),
// both on 127.0.0.1 with a certificate of a per-run authority, answering
// every path from one table. Bodies can come with a length, chunked, or
// trickled a chunk at a time; every request is logged.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tidewharf::testing {

struct FeedAnswer {
  enum class Form { Sized, Chunked, Trickled };
  unsigned status = 200;
  std::string body;
  std::string content_type = "application/json";
  // Sent as Location when not empty.
  std::string location;
  // Further header lines, each ending in "\r\n".
  std::string extra_head;
  Form form = Form::Sized;
  std::size_t chunk_size = 64 * 1024;
  // Between the chunks of a trickled body.
  std::chrono::milliseconds pause{100};
};

class ReleaseFeed {
 public:
  ReleaseFeed();
  ~ReleaseFeed();
  ReleaseFeed(const ReleaseFeed&) = delete;
  ReleaseFeed& operator=(const ReleaseFeed&) = delete;

  // "127.0.0.1:<port>" and "https://127.0.0.1:<port>".
  std::string web_host() const;
  std::string asset_host() const;
  std::string web_base() const { return "https://" + web_host(); }
  std::string asset_base() const { return "https://" + asset_host(); }
  // The authority's certificate, as a PEM file.
  const std::filesystem::path& ca_file() const;

  // The answer to a GET or HEAD (without the body) of `path` (with its
  // query) on either listener; anything else is 404.
  void route(const std::string& path, FeedAnswer answer);
  // "<host> <target>" of each request, in arrival order.
  std::vector<std::string> requests() const;
  // Connections accepted on either listener so far.
  std::size_t connections() const;
  // The User-Agent of the last request.
  std::string last_user_agent() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tidewharf::testing
