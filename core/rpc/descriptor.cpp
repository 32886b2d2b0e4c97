/*
 * Turns a host binding into its lower-case text; a value outside the enum falls through to "none".
 */
#include "core/rpc/descriptor.hpp"

namespace tidewharf::core::rpc {

std::string_view host_binding_text(RpcHostBinding binding) {
  switch (binding) {
    case RpcHostBinding::required:
      return "required";
    case RpcHostBinding::optional:
      return "optional";
    case RpcHostBinding::none:
      return "none";
  }
  return "none";
}

}  // namespace tidewharf::core::rpc
