#pragma once

// Who a request comes from: the bearer tokens the stand-in knows, and the
// client certificates its authority signed (common name the user, each
// organisation a group).

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/kube_api/api.hpp"

namespace tidewharf::testing::kube_api {

class Authenticator {
 public:
  // `who.method` says how the user logged in ("token" when left empty).
  void add_token(const std::string& token, Identity who);
  void remove_token(const std::string& token);
  std::optional<Identity> from_token(const std::string& token) const;
  // The "Authorization" header's "Bearer" token; none when absent or unknown.
  std::optional<Identity> from_header(const std::string& authorization) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Identity> tokens_;
};

// A random token of 32 hexadecimal digits.
std::string random_token();

}  // namespace tidewharf::testing::kube_api
