/*
 * Builds the errors of the local domain code, one factory per kind. Each factory passes the
 * private constructor the raw parts and a finished message, so callers can branch on kind() and
 * detail() without parsing what().
 */
#include "core/local_domain/error.hpp"

#include <utility>

namespace tidewharf::core::local_domain {

LocalDomainError::LocalDomainError(Kind kind, std::string detail, std::string reason, std::string message)
    : kind_(kind), detail_(std::move(detail)), reason_(std::move(reason)), message_(std::move(message)) {}

LocalDomainError LocalDomainError::invalid_subdomain(std::string subdomain, std::string reason) {
  // Composed first, because the return moves both strings away. For "a_b" the text starts with
  // "a_b" in quotes, then the rule it broke.
  std::string message = "\"" + subdomain + "\" is not a valid subdomain: " + reason;
  return {Kind::InvalidSubdomain, std::move(subdomain), std::move(reason), std::move(message)};
}

LocalDomainError LocalDomainError::invalid_target_port() {
  return {Kind::InvalidTargetPort, {}, {}, "target port must be between 1 and 65535"};
}

LocalDomainError LocalDomainError::invalid_protocol() {
  return {Kind::InvalidProtocol, {}, {}, "Local Domain protocol must be tcp"};
}

LocalDomainError LocalDomainError::domain_taken(std::string domain) {
  std::string message = domain + " is already taken by another Local Domain";
  return {Kind::DomainTaken, std::move(domain), {}, std::move(message)};
}

LocalDomainError LocalDomainError::database(std::string message) {
  // Only what() gets the "database: " prefix; detail() keeps the bare message.
  std::string text = "database: " + message;
  return {Kind::Database, std::move(message), {}, std::move(text)};
}

}  // namespace tidewharf::core::local_domain
