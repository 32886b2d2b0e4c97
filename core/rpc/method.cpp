#include "core/rpc/method.hpp"

#include <algorithm>
#include <array>

namespace tidewharf::core::rpc {

namespace {

constexpr std::array<std::string_view, rpc_method_count> method_names = {
#define TIDEWHARF_RPC_METHOD_TEXT(name) #name,
    TIDEWHARF_RPC_METHODS(TIDEWHARF_RPC_METHOD_TEXT)
#undef TIDEWHARF_RPC_METHOD_TEXT
};

static_assert(std::is_sorted(method_names.begin(), method_names.end()),
              "keep the method list in byte-wise name order");

}  // namespace

std::string_view rpc_method_name(RpcMethod method) {
  return method_names[static_cast<std::size_t>(method)];
}

std::optional<RpcMethod> parse_rpc_method_name(std::string_view name) {
  const auto* found = std::lower_bound(method_names.begin(), method_names.end(), name);
  if (found == method_names.end() || *found != name) return std::nullopt;
  return static_cast<RpcMethod>(found - method_names.begin());
}

}  // namespace tidewharf::core::rpc
