#include "core/notifier/notifier_error.hpp"

namespace tidewharf::core::notifier {
namespace {

std::string store_failure(const std::string& operation, const std::string& path, const std::string& error) {
  return "failed to " + operation + " notification secret store at " + path + ": " + error;
}

}  // namespace

SecretStoreError SecretStoreError::disabled() {
  return {Kind::Disabled, "notification secret store is disabled by TIDEWHARF_NOTIFICATION_SECRET_STORE=disabled"};
}

SecretStoreError SecretStoreError::io(const std::string& operation, const std::string& path, const std::string& error) {
  return {Kind::Io, store_failure(operation, path, error)};
}

SecretStoreError SecretStoreError::json(const std::string& operation, const std::string& path,
                                        const std::string& error) {
  return {Kind::Json, store_failure(operation, path, error)};
}

rpc::RpcDispatchError notifier_error_to_api_error(const NotifierError& e) {
  switch (e.kind()) {
    case NotifierError::Kind::Conflict: return rpc::RpcDispatchError::semantic(409, "notification_conflict", e.what());
    case NotifierError::Kind::NotFound:
      return rpc::RpcDispatchError::semantic(404, "notification_channel_not_found", e.what());
    case NotifierError::Kind::InvalidInput:
    case NotifierError::Kind::InvalidUrl:
      return rpc::RpcDispatchError::semantic(400, "notification_invalid_input", e.what());
    default: return rpc::RpcDispatchError::other(e.what());
  }
}

}  // namespace tidewharf::core::notifier
