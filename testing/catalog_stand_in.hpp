#pragma once

// A template catalogue server for the app catalogue tests: one listener on
// a given address, plain HTTP or TLS (certificate of one authority for the
// whole run), answering every path from one table. A route may carry an
// ETag and a Last-Modified: a request naming either in If-None-Match or
// If-Modified-Since gets 304. Bodies come sized, chunked or trickled; every
// request is logged with its headers.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/release_feed.hpp"

namespace tidewharf::testing {

struct CatalogRoute {
  FeedAnswer answer;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
};

struct CatalogRequest {
  std::string target;
  // Names in lower case.
  std::map<std::string, std::string> headers;
  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

class CatalogStandIn {
 public:
  enum class Transport { Plain, Tls };
  CatalogStandIn(const std::string& address, Transport transport);
  ~CatalogStandIn();
  CatalogStandIn(const CatalogStandIn&) = delete;
  CatalogStandIn& operator=(const CatalogStandIn&) = delete;

  // "<address>:<port>" and "http(s)://<address>:<port>".
  std::string host() const;
  std::string base() const;
  // The run's authority, as a PEM file (the same for every stand-in).
  static const std::filesystem::path& ca_file();

  void route(const std::string& path, CatalogRoute route);
  void route(const std::string& path, FeedAnswer answer) { route(path, CatalogRoute{.answer = std::move(answer)}); }
  std::vector<CatalogRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tidewharf::testing
