#pragma once

#include <exception>
#include <string>

namespace tidewharf::core::local_domain {

// The error of the name rule, the target rule and the repository; what()
// is the message the front-end shows.
class LocalDomainError : public std::exception {
 public:
  enum class Kind { InvalidSubdomain, InvalidTargetPort, InvalidProtocol, DomainTaken, Database };

  // `subdomain` exactly as received, untrimmed.
  static LocalDomainError invalid_subdomain(std::string subdomain, std::string reason);
  static LocalDomainError invalid_target_port();
  static LocalDomainError invalid_protocol();
  static LocalDomainError domain_taken(std::string domain);
  // `message` is a context text followed by the database layer's own text.
  static LocalDomainError database(std::string message);

  Kind kind() const { return kind_; }
  // The subdomain, the domain or the database message, by kind; empty else.
  const std::string& detail() const { return detail_; }
  const std::string& reason() const { return reason_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  LocalDomainError(Kind kind, std::string detail, std::string reason, std::string message);
  Kind kind_;
  std::string detail_;
  std::string reason_;
  std::string message_;
};

}  // namespace tidewharf::core::local_domain
