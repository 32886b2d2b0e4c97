#pragma once

// What the clients sent, for tests that check what the code under test did:
// every API request with the user it came from and how that user logged in.
// The credentials themselves are never kept.

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tidewharf::testing::kube_api {

struct RequestRecord {
  std::string method;
  std::string path;   // raw, as sent
  std::string query;  // raw, without the "?"
  std::string content_type;
  std::string accept;
  std::string body;  // the first 64 KiB
  std::string user;  // empty when no login was accepted
  std::string auth;  // "token", "certificate", "exec" or "none"
  std::uint64_t connection = 0;
  int status = 0;
  // Whom the client asked to act as (Impersonate-User, Impersonate-Group).
  std::string impersonate_user;
  std::vector<std::string> impersonate_groups;
};

nlohmann::json to_json(const RequestRecord& record);

class RequestLog {
 public:
  static constexpr std::size_t kBodyLimit = 64 * 1024;
  void add(RequestRecord record);
  std::vector<RequestRecord> records() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<RequestRecord> records_;
};

}  // namespace tidewharf::testing::kube_api
