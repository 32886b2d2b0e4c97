#include "ipc_types/image_transfer.hpp"

#include "platform/base64.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::ipc {

std::string registry_password(std::string_view credential) {
  auto decoded = platform::decode_base64(credential);
  if (decoded && platform::valid_utf8(*decoded)) return std::move(*decoded);
  return std::string(credential);
}

}  // namespace tidewharf::ipc

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_IMAGE_TRANSFER_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
