#pragma once

// The one error of the image-upgrade services: the watch store, the checks
// and the daemon's periodic run all fail with it.

#include <stdexcept>
#include <string>

namespace tidewharf::core::image_upgrade {

class ImageUpgradeError : public std::runtime_error {
 public:
  enum class Kind { Cancelled, Database, Docker, Notifier, Other };

  static ImageUpgradeError cancelled() { return {Kind::Cancelled, ""}; }
  static ImageUpgradeError database(std::string message) { return {Kind::Database, std::move(message)}; }
  static ImageUpgradeError docker(std::string message) { return {Kind::Docker, std::move(message)}; }
  static ImageUpgradeError notifier(std::string message) { return {Kind::Notifier, std::move(message)}; }
  static ImageUpgradeError other(std::string message) { return {Kind::Other, std::move(message)}; }

  Kind kind() const { return kind_; }
  // The carried message; what() is the display text ("database: ...").
  const std::string& message() const { return message_; }

 private:
  ImageUpgradeError(Kind kind, std::string message);
  Kind kind_;
  std::string message_;
};

}  // namespace tidewharf::core::image_upgrade
