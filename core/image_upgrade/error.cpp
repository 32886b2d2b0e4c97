/*
 * Builds the display text of an image-upgrade error by putting its kind in front of the message,
 * except for Cancelled and Other.
 */
#include "core/image_upgrade/error.hpp"

namespace tidewharf::core::image_upgrade {
namespace {

std::string image_upgrade_error_text(ImageUpgradeError::Kind kind, const std::string& message) {
  switch (kind) {
    case ImageUpgradeError::Kind::Cancelled: return "cancelled";
    case ImageUpgradeError::Kind::Database: return "database: " + message;
    case ImageUpgradeError::Kind::Docker: return "docker: " + message;
    case ImageUpgradeError::Kind::Notifier: return "notifier: " + message;
    case ImageUpgradeError::Kind::Other: return message;
  }
  return message;
}

}  // namespace

// The base class is set up before the members, so the text is built before message is moved away.
ImageUpgradeError::ImageUpgradeError(Kind kind, std::string message)
    : std::runtime_error(image_upgrade_error_text(kind, message)), kind_(kind), message_(std::move(message)) {}

}  // namespace tidewharf::core::image_upgrade
