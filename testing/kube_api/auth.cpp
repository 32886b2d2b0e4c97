#include "testing/kube_api/auth.hpp"

#include <random>

namespace tidewharf::testing::kube_api {

void Authenticator::add_token(const std::string& token, Identity who) {
  std::lock_guard lock(mutex_);
  if (who.method.empty()) who.method = "token";
  tokens_[token] = std::move(who);
}

void Authenticator::remove_token(const std::string& token) {
  std::lock_guard lock(mutex_);
  tokens_.erase(token);
}

std::optional<Identity> Authenticator::from_token(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = tokens_.find(token);
  if (it == tokens_.end()) return std::nullopt;
  return it->second;
}

std::optional<Identity> Authenticator::from_header(const std::string& authorization) const {
  static constexpr std::string_view kBearer = "Bearer ";
  if (authorization.size() <= kBearer.size() ||
      authorization.compare(0, kBearer.size(), kBearer) != 0) {
    return std::nullopt;
  }
  return from_token(authorization.substr(kBearer.size()));
}

void Authenticator::clear() {
  std::lock_guard lock(mutex_);
  tokens_.clear();
}

std::string random_token() {
  std::random_device device;
  std::uniform_int_distribution<int> nibble(0, 15);
  std::string token;
  for (int i = 0; i < 32; ++i) token += "0123456789abcdef"[nibble(device)];
  return token;
}

}  // namespace tidewharf::testing::kube_api
